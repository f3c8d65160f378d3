// One set of rules every dialer keeps, run over each backend: the simulated
// dialer, the pppd dialer with the stand-in pppd, and the dial service (in this
// process, with the same stand-in) reached through its client backend; the last
// two with PPTP entries and with L2TP entries (through the stand-in xl2tpd).
#include "dial-service/DialServer.h"
#include "dial-service/ServiceOptions.h"
#include "platform/linux/PppRas.h"
#include "platform/linux/ServiceRas.h"
#include "platform/sim/SimRas.h"
#include "support/RasRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace pxn;
using namespace std::chrono_literals;
using pxn::test::eventually;
using pxn::test::RasRecorder;

namespace {

// What the next dial does.
enum class Play
{
    Connect,     // up within a few milliseconds, then stays up
    Stall,       // stops before the link is up
    FailAuth,    // the server refuses the credentials
    DropWhenUp,  // up, then the link drops
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual Ras& ras() = 0;
    virtual void play(Play play) = 0;
    // how the entries dial
    virtual RasVpnStrategy strategy() const { return RasVpnStrategy::PptpOnly; }
};

class SimBackend final : public Backend
{
public:
    Ras& ras() override { return m_ras; }
    void play(Play play) override
    {
        SimRasScript script;
        script.defaults.dialMs = 20;
        script.defaults.hangUpMs = 5;
        script.defaults.sentPerSecond = 1000;
        script.defaults.stall = play == Play::Stall;
        if (play == Play::FailAuth) {
            script.defaults.result = RasError::AuthenticationFailure;
            script.defaults.failureReason =
                QStringLiteral("authentication failed (pppd exit status 19)");
        }
        if (play == Play::DropWhenUp)
            script.defaults.dropAfterMs = 30;
        m_ras.setScript(script);
    }

private:
    SimRas m_ras;
};

// The stand-in pppd and its setting, shared by the pppd dialer and the service.
class FakePppd
{
public:
    FakePppd()
    {
        const QString stats = m_dir.filePath(QStringLiteral("sys/ppp7/statistics"));
        QDir().mkpath(stats);
        for (const char* name : {"tx_bytes", "rx_bytes"}) {
            QFile f(stats + u'/' + QLatin1String(name));
            if (f.open(QIODevice::WriteOnly))
                f.write("100\n");
        }
        QFile pptp(m_dir.filePath(QStringLiteral("pptp")));
        if (pptp.open(QIODevice::WriteOnly))
            pptp.write("#!/bin/sh\nexit 1\n");
        pptp.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PXN_FAKE_XL2TPD_PPPD", PXN_FAKE_PPPD_PATH);
    }
    ~FakePppd() { qunsetenv("PXN_FAKE_PPPD_SCENARIO"); }

    PppRasConfig config(const QString& name) const
    {
        PppRasConfig c;
        c.userPeersDir = m_dir.filePath(name + QStringLiteral("/user"));
        c.allUsersPeersDir = m_dir.filePath(name + QStringLiteral("/all"));
        c.pppdProgram = QStringLiteral(PXN_FAKE_PPPD_PATH);
        c.pptpProgram = m_dir.filePath(QStringLiteral("pptp"));
        c.sysfsNetRoot = m_dir.filePath(QStringLiteral("sys"));
        c.killAfterMs = 200;
        c.passEnvironment = {"PXN_FAKE_PPPD_SCENARIO", "PXN_FAKE_XL2TPD_PPPD"};
        c.l2tp.xl2tpdProgram = QStringLiteral(PXN_FAKE_XL2TPD_PATH);
        c.l2tp.runtimeDir = m_dir.filePath(name + QStringLiteral("/l2tp"));
        c.l2tp.modulePath = m_dir.path(); // the module counts as loaded
        return c;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    static void play(Play play)
    {
        const QByteArray up = "log:Using interface ppp7|log:Connect: ppp7 <--> /dev/pts/3|sleep:3"
                              "|log:MS-CHAP-v2 authentication succeeded"
                              "|log:local  IP address 10.8.0.6|log:remote IP address 10.8.0.1";
        switch (play) {
        case Play::Connect:
            qputenv("PXN_FAKE_PPPD_SCENARIO", up + "|wait");
            break;
        case Play::Stall:
            qputenv("PXN_FAKE_PPPD_SCENARIO", "log:Connect: ppp7 <--> /dev/pts/3|wait");
            break;
        case Play::FailAuth:
            qputenv("PXN_FAKE_PPPD_SCENARIO",
                    "log:Connect: ppp7 <--> /dev/pts/3|sleep:3"
                    "|log:MS-CHAP-v2 authentication failed: E=691|exit:19");
            break;
        case Play::DropWhenUp:
            qputenv("PXN_FAKE_PPPD_SCENARIO", up + "|sleep:30|log:Modem hangup|exit:16");
            break;
        }
    }

private:
    QTemporaryDir m_dir;
};

template <RasVpnStrategy Strategy>
class PppBackend final : public Backend
{
public:
    Ras& ras() override { return m_ras; }
    void play(Play play) override { FakePppd::play(play); }
    RasVpnStrategy strategy() const override { return Strategy; }

private:
    FakePppd m_fake;
    PppRas m_ras{m_fake.config(QStringLiteral("ppp"))};
};

// The group this process is in, so the service serves it without root rights too.
QString ownGroupName()
{
    const group* g = ::getgrgid(::getgid());
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

template <RasVpnStrategy Strategy>
class ServiceBackend final : public Backend
{
public:
    ServiceBackend()
    {
        const QString socketPath = m_fake.path(QStringLiteral("dial.sock"));
        dial::ServiceOptions options;
        options.socketPath = socketPath;
        QString why;
        dial::DialServerConfig config;
        config.listenFd = dial::listeningSocket(options, &why);
        config.group = dial::dialGroup(ownGroupName());
        config.stateDir = m_fake.path(QStringLiteral("state"));
        config.runtimeDir = m_fake.path(QStringLiteral("run"));
        QDir().mkpath(config.runtimeDir);
        config.dialer = m_fake.config(QStringLiteral("service"));
        config.hostRoutes = false; // the machine's routes are not the test's
        m_listenFd = config.listenFd;
        m_server = std::make_unique<dial::DialServer>(config);
        m_thread = std::thread([this] { m_server->run(m_stopFd); });
        m_ras = ServiceRas::connect(socketPath, nullptr, &why);
        EXPECT_TRUE(m_ras) << why.toStdString();
    }
    ~ServiceBackend() override
    {
        m_ras.reset();
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
        m_server.reset();
        ::close(m_listenFd);
        ::close(m_stopFd);
    }
    Ras& ras() override { return *m_ras; }
    void play(Play play) override { FakePppd::play(play); }
    RasVpnStrategy strategy() const override { return Strategy; }

private:
    FakePppd m_fake;
    int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    int m_listenFd = -1;
    std::unique_ptr<dial::DialServer> m_server;
    std::thread m_thread;
    std::unique_ptr<ServiceRas> m_ras;
};

using BackendFactory = std::unique_ptr<Backend> (*)();

class RasContract : public ::testing::TestWithParam<BackendFactory>
{
protected:
    void SetUp() override
    {
        m_backend = GetParam()();
        addEntry(QStringLiteral("Line 1"));
    }
    void TearDown() override { m_backend.reset(); }

    Ras& ras() { return m_backend->ras(); }
    void play(Play p) { m_backend->play(p); }

    void addEntry(const QString& name)
    {
        RasEntryProperties p;
        p.type = RasEntryType::Vpn;
        p.localPhoneNumber = QStringLiteral("127.0.0.21");
        p.deviceType = QStringLiteral("vpn");
        p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
        p.vpnStrategy = m_backend->strategy();
        p.tcpIp = true;
        QString why;
        ASSERT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, name, p, &why), 0u)
            << why.toStdString();
    }
    RasHandle dial(RasRecorder& recorder, const QString& entry = QStringLiteral("Line 1"))
    {
        RasHandle handle = 0;
        QString why;
        EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, entry,
                             {QStringLiteral("alice"), QStringLiteral("secret"), {}},
                             recorder.notifier(), &handle, &why),
                  0u)
            << why.toStdString();
        EXPECT_NE(handle, 0u);
        return handle;
    }
    bool handleDies(RasHandle handle)
    {
        RasConnectionStatus status;
        return eventually(
            [&] { return ras().connectionStatus(handle, &status) == RasError::InvalidHandle; });
    }

    std::unique_ptr<Backend> m_backend;
};

TEST_P(RasContract, ADialPassesItsStatesInOrderToConnected)
{
    play(Play::Connect);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const std::vector<quint16> states = recorder.states(handle);
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    EXPECT_EQ(states.back(), RasState::Connected);
    for (const RasRecorder::Item& item : recorder.items()) {
        EXPECT_EQ(item.error, 0u);
        EXPECT_NE(item.thread, std::this_thread::get_id());
    }
    RasConnectionStatus status;
    ASSERT_EQ(ras().connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.state, RasState::Connected);
    RasProjection projection;
    ASSERT_EQ(ras().projection(handle, &projection), 0u);
    EXPECT_TRUE(projection.clientAddress.startsWith(QStringLiteral("10.8.0.")));
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].handle, handle);
    EXPECT_EQ(active[0].entryName, QStringLiteral("Line 1"));
    EXPECT_EQ(active[0].phonebook, RasPhonebook::AllUsers);

    RasStatistics first;
    ASSERT_EQ(ras().statistics(handle, &first), 0u);
    RasStatistics later;
    ASSERT_TRUE(eventually([&] {
        return ras().statistics(handle, &later) == 0 && later.connectedMs > first.connectedMs;
    }));
    EXPECT_GE(later.bytesSent, first.bytesSent);
    EXPECT_EQ(ras().hangUp(handle), 0u);
}

TEST_P(RasContract, AFailedDialKeepsItsErrorAndHandleUntilTheHangUp)
{
    play(Play::FailAuth);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForError());
    const std::vector<RasRecorder::Item> items = recorder.items();
    EXPECT_EQ(items.back().error, RasError::AuthenticationFailure);
    RasConnectionStatus status;
    ASSERT_EQ(ras().connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.error, RasError::AuthenticationFailure);
    // the dialer's own account of it, through the service as well
    EXPECT_TRUE(status.reason.contains(QStringLiteral("exit status 19")))
        << status.reason.toStdString();
    RasProjection projection;
    EXPECT_EQ(ras().projection(handle, &projection), RasError::ProjectionNotComplete);
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    EXPECT_TRUE(active.isEmpty());
    ASSERT_EQ(ras().hangUp(handle), 0u);
    EXPECT_TRUE(handleDies(handle));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.size(), items.size()) << "notified again after the failure";
}

TEST_P(RasContract, AfterTheHangUpTheHandleIsDeadAndSilent)
{
    for (const Play p : {Play::Connect, Play::Stall}) {
        SCOPED_TRACE(p == Play::Connect ? "connected" : "while dialling");
        play(p);
        RasRecorder recorder;
        const RasHandle handle = dial(recorder);
        ASSERT_TRUE(recorder.waitForState(p == Play::Connect ? RasState::Connected
                                                             : RasState::ConnectDevice));
        ASSERT_EQ(ras().hangUp(handle), 0u);
        const std::size_t notified = recorder.size();
        QList<RasActiveConnection> active;
        ASSERT_EQ(ras().activeConnections(&active), 0u);
        EXPECT_TRUE(active.isEmpty());
        ASSERT_TRUE(handleDies(handle));
        RasStatistics statistics;
        RasProjection projection;
        EXPECT_EQ(ras().statistics(handle, &statistics), RasError::InvalidHandle);
        EXPECT_EQ(ras().projection(handle, &projection), RasError::InvalidHandle);
        EXPECT_EQ(ras().hangUp(handle), RasError::InvalidHandle);
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(recorder.size(), notified) << "a notification after the hang-up returned";
    }
}

TEST_P(RasContract, AnEntryDialsOnceAtATimeAndHandlesAreNeverReused)
{
    addEntry(QStringLiteral("Line 2"));
    play(Play::Connect);
    RasRecorder recorder;
    const RasHandle first = dial(recorder);
    RasHandle again = 7;
    QString why;
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, QStringLiteral("Line 1"), {}, recorder.notifier(),
                         &again, &why),
              RasError::DialAlreadyInProgress);
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(why.isEmpty());
    const RasHandle second = dial(recorder, QStringLiteral("Line 2"));
    EXPECT_NE(first, second);
    // the other phonebook's entry of that name is another entry
    RasEntryProperties properties;
    ASSERT_EQ(ras().entryProperties(RasPhonebook::AllUsers, QStringLiteral("Line 1"), &properties), 0u);
    ASSERT_EQ(ras().setEntryProperties(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), properties), 0u);
    RasHandle otherBook = 0;
    EXPECT_EQ(ras().dial(RasPhonebook::CurrentUser, QStringLiteral("Line 1"),
                         {QStringLiteral("alice"), QStringLiteral("secret"), {}}, recorder.notifier(),
                         &otherBook),
              0u);
    EXPECT_NE(otherBook, first);
    ASSERT_TRUE(recorder.waitFor([&](const std::vector<RasRecorder::Item>& items) {
        return std::count_if(items.begin(), items.end(), [](const RasRecorder::Item& i) {
                   return i.state == RasState::Connected;
               }) == 3;
    }));
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 3);
    EXPECT_EQ(active[0].handle, first); // oldest first
    EXPECT_EQ(active[1].handle, second);
    EXPECT_EQ(ras().hangUp(otherBook), 0u);

    ASSERT_EQ(ras().hangUp(first), 0u);
    ASSERT_TRUE(handleDies(first));
    const RasHandle third = dial(recorder);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    RasConnectionStatus status;
    EXPECT_EQ(ras().connectionStatus(first, &status), RasError::InvalidHandle);
    EXPECT_EQ(ras().connectionStatus(0, &status), RasError::InvalidHandle);
    EXPECT_EQ(ras().hangUp(second), 0u);
    EXPECT_EQ(ras().hangUp(third), 0u);
}

TEST_P(RasContract, ADroppedLinkSaysDisconnectedUntilTheHangUp)
{
    play(Play::DropWhenUp);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    RasConnectionStatus status;
    ASSERT_TRUE(eventually([&] {
        return ras().connectionStatus(handle, &status) == 0 &&
               status.state == RasState::Disconnected;
    }));
    EXPECT_NE(status.error, 0u);
    RasProjection projection;
    EXPECT_EQ(ras().projection(handle, &projection), RasError::NoConnection);
    RasStatistics first;
    ASSERT_EQ(ras().statistics(handle, &first), 0u);
    std::this_thread::sleep_for(20ms);
    RasStatistics later;
    ASSERT_EQ(ras().statistics(handle, &later), 0u);
    EXPECT_EQ(later.connectedMs, first.connectedMs) << "the time ran on after the drop";
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    EXPECT_EQ(active.size(), 1);
    ASSERT_EQ(ras().hangUp(handle), 0u);
    EXPECT_TRUE(handleDies(handle));
}

TEST_P(RasContract, EntriesAndCredentialsReadBackAsWritten)
{
    const QString entry = QStringLiteral("线路 3");
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, entry), 0u);
    addEntry(entry);
    QString why;
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, entry, &why), RasError::AlreadyExists);
    for (const char* bad : {"", "..", "a/b", ".hidden"})
        EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, QString::fromUtf8(bad)),
                  RasError::InvalidName)
            << bad;
    RasEntryProperties read;
    ASSERT_EQ(ras().entryProperties(RasPhonebook::AllUsers, entry, &read), 0u);
    EXPECT_EQ(read.localPhoneNumber, QStringLiteral("127.0.0.21"));
    EXPECT_EQ(read.deviceName, QStringLiteral("WAN Miniport (PPTP)"));
    EXPECT_EQ(read.vpnStrategy, m_backend->strategy());

    RasCredentials credentials;
    ASSERT_EQ(ras().credentials(RasPhonebook::AllUsers, entry, &credentials), 0u);
    EXPECT_EQ(credentials, RasCredentials{});
    const RasCredentials stored{QStringLiteral("用户"), QStringLiteral("p=a%s\ns"), {}};
    ASSERT_EQ(ras().setCredentials(RasPhonebook::AllUsers, entry, stored), 0u);
    ASSERT_EQ(ras().credentials(RasPhonebook::AllUsers, entry, &credentials), 0u);
    EXPECT_EQ(credentials, stored);

    ASSERT_EQ(ras().deleteEntry(RasPhonebook::AllUsers, entry), 0u);
    EXPECT_EQ(ras().deleteEntry(RasPhonebook::AllUsers, entry), RasError::EntryNotFound);
    EXPECT_EQ(ras().entryProperties(RasPhonebook::AllUsers, entry, &read), RasError::EntryNotFound);
    RasHandle handle = 5;
    RasRecorder recorder;
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, entry, {}, recorder.notifier(), &handle),
              RasError::EntryNotFound);
    EXPECT_EQ(handle, 0u);
}

template <typename T>
std::unique_ptr<Backend> make()
{
    return std::make_unique<T>();
}

std::string backendName(const ::testing::TestParamInfo<BackendFactory>& info)
{
    static const char* names[] = {"sim", "ppp", "service", "ppp_l2tp", "service_l2tp"};
    return names[info.index];
}

constexpr RasVpnStrategy kPptp = RasVpnStrategy::PptpOnly;
constexpr RasVpnStrategy kL2tp = RasVpnStrategy::L2tpOnly;
INSTANTIATE_TEST_SUITE_P(Backends, RasContract,
                         ::testing::Values(&make<SimBackend>, &make<PppBackend<kPptp>>,
                                           &make<ServiceBackend<kPptp>>, &make<PppBackend<kL2tp>>,
                                           &make<ServiceBackend<kL2tp>>),
                         backendName);

} // namespace
