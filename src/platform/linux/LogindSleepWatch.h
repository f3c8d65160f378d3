#pragma once

#include "platform/SleepWatch.h"

#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

namespace pxn {

// logind's PrepareForSleep on the system bus, with a delay inhibitor lock
// held while awake so the client can hang up before the sleep; the lock is
// released once the work is done and taken again after every resume. Where
// logind is not on the bus, a jump of the wall clock against the monotonic
// clock (which stands still while the machine sleeps) counts as a resume.
class LogindSleepWatch final : public SleepWatch
{
    Q_OBJECT
public:
    // busAddress empty: the system bus.
    explicit LogindSleepWatch(const QString& busAddress = {}, QObject* parent = nullptr);
    ~LogindSleepWatch() override;

    bool logindAvailable() const { return m_logind; }
    bool holdsLock() const { return m_lock.isValid(); }
    QString error() const { return m_error; }

    // The clock check: every kCheckMs, and a resume when the wall clock moved
    // kJumpMs more than the monotonic one.
    static constexpr int kCheckMs = 5000;
    static constexpr qint64 kJumpMs = 15000;
    // For tests: the wall clock in milliseconds.
    void setWallClock(std::function<qint64()> wallMs) { m_wallMs = std::move(wallMs); }
    void checkClocks();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeLock();
    void startClockCheck();

    QString m_connectionName;
    bool m_logind = false;
    QDBusUnixFileDescriptor m_lock;
    QString m_error;
    QTimer m_clockCheck;
    QElapsedTimer m_monotonic;
    qint64 m_lastWallMs = 0;
    qint64 m_lastMonotonicMs = 0;
    std::function<qint64()> m_wallMs;
};

} // namespace pxn
