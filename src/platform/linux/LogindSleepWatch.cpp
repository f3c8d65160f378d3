/*
 * Tells of sleep and wake-up through logind's PrepareForSleep signal or, where that cannot be
 * followed, by comparing the wall clock with the monotonic clock on a timer. With logind, a delay
 * lock is requested ahead of the sleep, given up after aboutToSleep and requested again on waking.
 * The clock check notices a sleep only afterwards, so it emits resumed alone. m_error keeps the
 * reason when a step fails.
 */
#include "platform/linux/LogindSleepWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDateTime>
#include <atomic>

namespace pxn {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kCallTimeoutMs = 3000;

// A name of its own per watch, so that the destructor of one does not cut the connection of
// another.
QString nextConnectionName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("pxn-logind-%1").arg(++count);
}

} // namespace

LogindSleepWatch::LogindSleepWatch(const QString& busAddress, QObject* parent)
    : SleepWatch(parent), m_connectionName(nextConnectionName())
{
    // Set before the bus is tried, since each failure below goes to startClockCheck, which calls
    // it.
    m_wallMs = [] {
        return QDateTime::currentMSecsSinceEpoch();
    };
    QDBusConnection bus =
        busAddress.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
            : QDBusConnection::connectToBus(busAddress, m_connectionName);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("no system bus: ") + bus.lastError().message();
        startClockCheck();
        return;
    }
    // Following a signal can succeed with nobody there to send it, so the service's presence is
    // asked first.
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(kService);
    if (!present.isValid() || !present.value()) {
        m_error = QStringLiteral("logind is not on the system bus");
        startClockCheck();
        return;
    }
    if (!bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)))) {
        m_error = QStringLiteral("cannot follow PrepareForSleep: ") + bus.lastError().message();
        startClockCheck();
        return;
    }
    m_logind = true;
    takeLock();
}

LogindSleepWatch::~LogindSleepWatch()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void LogindSleepWatch::takeLock()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    // A "delay" lock only holds the sleep back for a limited time, which logind sets; it does not
    // forbid it.
    call << QStringLiteral("sleep") << QStringLiteral("pxnclient")
         << QStringLiteral("Hanging up the VPN link") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        QDBusConnection(m_connectionName).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.isValid())
        m_lock = reply.value();
    else
        m_error = QStringLiteral("no inhibitor lock: ") + reply.error().message();
}

void LogindSleepWatch::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        // Directly connected slots finish inside this emit, while the lock still holds; a queued
        // one could run after its release.
        emit aboutToSleep();
        // the work is done: the sleep may go on
        m_lock = QDBusUnixFileDescriptor();
        return;
    }
    if (!m_lock.isValid())
        takeLock();
    emit resumed();
}

void LogindSleepWatch::startClockCheck()
{
    m_monotonic.start();
    m_lastWallMs = m_wallMs();
    m_lastMonotonicMs = 0;
    m_clockCheck.setInterval(kCheckMs);
    connect(&m_clockCheck, &QTimer::timeout, this, &LogindSleepWatch::checkClocks);
    m_clockCheck.start();
}

void LogindSleepWatch::checkClocks()
{
    if (!m_monotonic.isValid())
        m_monotonic.start();
    const qint64 wall = m_wallMs();
    const qint64 monotonic = m_monotonic.elapsed();
    // The monotonic clock stands still during suspend. If the wall clock moved 605,000 ms and the
    // monotonic one 5,000 ms, the jump is 600,000 ms.
    const qint64 jump = (wall - m_lastWallMs) - (monotonic - m_lastMonotonicMs);
    // Both marks move at each check, so one sleep is reported once and slow drift does not add up.
    m_lastWallMs = wall;
    m_lastMonotonicMs = monotonic;
    // forward only: a clock set back, or an NTP step, is no sleep
    if (jump > kJumpMs)
        emit resumed();
}

} // namespace pxn
