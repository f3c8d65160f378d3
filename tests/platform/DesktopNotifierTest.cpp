/*
 * Sends a desktop notice over D-Bus and checks what arrives, and checks the reason given when the
 * bus cannot be reached. The first test starts a private bus, registers a fake notification
 * service that lives on its own thread, and lets the notifier connect to the same address. The
 * service stores each notice under a mutex, and the test thread polls for it. Teardown goes in
 * order: notifier, bus connection, then service thread.
 */
#include "platform/linux/FreedesktopNotifier.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <mutex>

using namespace pxn;

namespace {

// Plays the desktop's notification service on a private bus and keeps what it
// was asked to show.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Returns a copy made under the lock, since the test thread reads while Notify() may be
    // appending on the service thread.
    QStringList notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

public Q_SLOTS:
    // Qt matches an incoming D-Bus call to a slot by name and parameter types, so these must keep
    // to the Notify signature of the notification interface. The returned number is the notice's
    // id.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeoutMs)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(icon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        std::lock_guard lock(m_mutex);
        m_notices << QStringList{appName, summary, body, QString::number(timeoutMs)}.join(u'|');
        return 1;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_notices;
};

TEST(FreedesktopNotifier, HandsTheNoticeToTheDesktopsService)
{
    test::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.why().toStdString();

    // the service answers on a thread of its own, as a real one would
    QThread serviceThread;
    FakeNotificationService service;
    // Calls from the bus run on the thread the object belongs to, so the service can answer even
    // while the test thread is blocked.
    service.moveToThread(&serviceThread);
    serviceThread.start();
    const QString connectionName = QStringLiteral("fake-notifications");
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
    ASSERT_TRUE(connection.isConnected());
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    {
        FreedesktopNotifier notifier(QStringLiteral("pxnclient"), bus.address());
        QString why;
        EXPECT_TRUE(notifier.notify(QStringLiteral("断开提示"), QStringLiteral("已经断开连接"),
                                    10000, &why))
            << why.toStdString();
        // The notice may be recorded after notify() has returned, so up to 5 s are allowed for it.
        QDeadlineTimer deadline(5000);
        while (service.notices().isEmpty() && !deadline.hasExpired())
            QThread::msleep(10);
    }
    // Comparing the whole list also catches a notice sent twice.
    EXPECT_EQ(service.notices(),
              QStringList{QStringLiteral("pxnclient|断开提示|已经断开连接|10000")});

    QDBusConnection::disconnectFromBus(connectionName);
    serviceThread.quit();
    // A QThread must not be destroyed while it still runs, hence the wait after quit().
    serviceThread.wait();
}

TEST(FreedesktopNotifier, SaysWhyWithoutABus)
{
    FreedesktopNotifier notifier(QStringLiteral("pxnclient"),
                                 QStringLiteral("unix:path=/nonexistent/pxn-bus"));
    QString why;
    EXPECT_FALSE(notifier.notify(QStringLiteral("t"), QStringLiteral("x"), 10000, &why));
    EXPECT_TRUE(why.contains(QLatin1String("bus"))) << why.toStdString();
}

} // namespace

#include "DesktopNotifierTest.moc"
