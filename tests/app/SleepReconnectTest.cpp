// Suspend and resume with logind played on a private bus: the link is hung
// up before the sleep and the inhibitor lock released; after the resume the
// lock is taken again and the same line dialled once the network is there.
// Without logind, a jump of the wall clock counts as the resume.
#include "app/MainWindowControl.h"
#include "app/NetworkReconnect.h"
#include "platform/NetworkWatch.h"
#include "platform/linux/LogindSleepWatch.h"
#include "support/ConnectionWindow.h"
#include "support/PlayedNetwork.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QTest>
#include <QThread>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pxn::test {

// logind's manager as the client sees it: Inhibit hands out one end of a
// socket pair, whose other end tells when the holder let go.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override
    {
        for (int fd : m_kept)
            ::close(fd);
    }
    int inhibits() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_kept.size());
    }
    // Whether the holder of the latest lock still holds it.
    bool held() const
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.empty())
            return false;
        pollfd p{m_kept.back(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&,
                                    const QString& mode)
    {
        int pair[2];
        if (what != QLatin1String("sleep") || mode != QLatin1String("delay") ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return {};
        QDBusUnixFileDescriptor handed(pair[0]); // dups it
        ::close(pair[0]);
        std::lock_guard lock(m_mutex);
        m_kept.push_back(pair[1]);
        return handed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_kept;
};

namespace {

const DefaultRoute kWiredRoute{true, 2, QStringLiteral("eth0"), QStringLiteral("10.0.0.1")};

class SleepReconnect : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.why().toStdString();
        logind.moveToThread(&thread);
        thread.start();
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), kFake);
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.login1")));
        control = std::make_unique<MainWindowControl>(t.context);
        reconnect = std::make_unique<NetworkReconnect>(t.context, network, *control);
    }
    void TearDown() override
    {
        reconnect.reset();
        control.reset();
        QDBusConnection::disconnectFromBus(kFake);
        thread.quit();
        thread.wait();
        ConnectionWindowTest::TearDown();
    }

    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        ASSERT_TRUE(QDBusConnection(kFake).send(signal));
    }

    qsizetype dials() const { return t.ras.dialLog().size(); }

    inline static const QString kFake = QStringLiteral("fake-logind");
    PrivateBus bus;
    QThread thread;
    FakeLogind logind;
    PlayedNetwork network{kWiredRoute};
    std::unique_ptr<MainWindowControl> control;
    std::unique_ptr<NetworkReconnect> reconnect;
};

TEST_F(SleepReconnect, HangsUpBeforeTheSleepAndRedialsTheSameLineAfterTheNetwork)
{
    LogindSleepWatch sleep(bus.address());
    ASSERT_TRUE(sleep.logindAvailable()) << sleep.error().toStdString();
    reconnect->followSleep(sleep);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.held(); }, 2000)) << "no delay lock";

    connectAndComeUp(QStringLiteral("普通01"));
    control->update();
    const qsizetype before = dials();

    prepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.state.Connected; }, 3000));
    EXPECT_TRUE(activeConnections().isEmpty()) << "the link was not hung up";
    EXPECT_FALSE(window->statuscheck->isActive());
    EXPECT_FALSE(window->datecheck->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logind.held(); }, 2000)) << "the lock was kept";

    // awake, but the network is not there yet: no dial
    network.set(NetworkChange::Gone, {});
    chooseLine(QStringLiteral("台北01"));
    prepareForSleep(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind.inhibits() == 2 && logind.held(); }, 3000))
        << "the lock was not taken again";
    EXPECT_EQ(dials(), before);
    network.set(NetworkChange::Back, {true, 2, QStringLiteral("eth0"), QStringLiteral("10.0.0.1")});
    ASSERT_EQ(dials(), before + 1);
    EXPECT_EQ(lastDial().properties.localPhoneNumber, QStringLiteral("127.0.0.11"));
}

TEST(ClockJump, AWallClockAheadOfTheMonotonicOneIsAResume)
{
    // an address where no bus answers: logind is missing
    LogindSleepWatch sleep(QStringLiteral("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(sleep.logindAvailable());
    qint64 wall = 1'000'000;
    sleep.setWallClock([&] { return wall; });
    int resumes = 0;
    QObject::connect(&sleep, &SleepWatch::resumed, [&] { ++resumes; });
    sleep.checkClocks(); // the base
    const struct
    {
        qint64 wallStep;
        int resumes;
    } steps[] = {{0, 0}, {5000, 0},   {-3600000, 0}, {LogindSleepWatch::kJumpMs + 5000, 1},
                 {0, 1}, {3600000, 2}};
    for (const auto& step : steps) {
        wall += step.wallStep;
        sleep.checkClocks();
        EXPECT_EQ(resumes, step.resumes) << step.wallStep;
    }
}

} // namespace
} // namespace pxn::test

#include "SleepReconnectTest.moc"
