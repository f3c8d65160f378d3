#pragma once

#include <QDateTime>
#include <functional>

namespace pxn {

// Local time and the wait that keeps window messages flowing. Tests use a
// clock they advance themselves, so long waits cost no real time.
//
// A wait processes window messages, so the main window can be closed while a
// handler waits underneath. Once the close sequence has begun
// (beginClosing), a wait in progress returns at once and says so, and a new
// wait (the close sequence's own hang-up) only sleeps, so nothing runs inside
// it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // Waits ms milliseconds while processing window messages, so timers,
    // buttons and the hot key keep working during the wait. False when the
    // close sequence began during the wait: the caller stops its work.
    bool DelayWithMessages(int ms);
    // Processes the window messages pending now, as after a blocking request.
    // False when the close sequence has begun: the caller stops its work.
    bool processMessages();

    void beginClosing() { m_closing = true; }
    bool closing() const { return m_closing; }

protected:
    // Waits with messages; returns early once closing() turns true.
    virtual void waitWithMessages(int ms) = 0;
    virtual void sleepWithoutMessages(int ms) = 0;

private:
    bool m_closing = false;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;

protected:
    void waitWithMessages(int ms) override;
    void sleepWithoutMessages(int ms) override;
};

// Time stands still until a wait or advance() moves it; waits still process
// pending window messages once.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0)))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        if (m_onAdvance)
            m_onAdvance(ms);
    }
    qint64 waitedMs() const { return m_waited; }
    // Told of every move, so a test can keep another clock (a simulated
    // dialer's) in step with this one.
    void setOnAdvance(std::function<void(qint64 ms)> listener)
    {
        m_onAdvance = std::move(listener);
    }

protected:
    void waitWithMessages(int ms) override;
    void sleepWithoutMessages(int ms) override;

private:
    QDateTime m_now;
    qint64 m_waited = 0;
    std::function<void(qint64)> m_onAdvance;
};

} // namespace pxn
