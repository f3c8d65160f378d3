// One set of rules every dialer keeps, run over each backend: the simulated
// dialer, the pppd dialer with the stand-in pppd, and the dial service (in this
// process, with the same stand-in) reached through its client backend; the last
// two with PPTP entries and with L2TP entries (through the stand-in xl2tpd).
#include "RasContract.h"

#include "dial-service/DialServer.h"
#include "dial-service/ServiceOptions.h"
#include "platform/linux/PppRas.h"
#include "platform/linux/ServiceRas.h"
#include "platform/sim/SimRas.h"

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
using pxn::test::makeRasBackend;
using pxn::test::Play;
using pxn::test::RasBackend;
using pxn::test::RasBackendFactory;

namespace {

// Scripts the simulated dialer directly, with no process or file involved. Each play() starts from
// a new script, so a stall or a failure set earlier does not linger.
class SimBackend final : public RasBackend
{
public:
    Ras& ras() override { return m_ras; }
    QString failureReason() const override { return QStringLiteral("exit status 19"); }
    void play(Play play) override
    {
        SimRasScript script;
        script.defaults.dialMs = 20;
        script.defaults.hangUpMs = 5;
        script.defaults.sentPerSecond = 1000;
        script.defaults.stall = play == Play::Stall;
        if (play == Play::FailAuth) {
            script.defaults.result = RasError::AuthenticationFailure;
            // Has to contain the text failureReason() returns, because the contract looks for that
            // piece inside the status's reason.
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
        // A small copy of the sysfs layout with byte counters for ppp7. The interface name has to
        // match the one the scenarios in play() log, and the "sys" folder the one config() hands
        // out.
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
        // The script needs the execute bit to count as a program; run, it would only exit with 1.
        pptp.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PXN_FAKE_XL2TPD_PPPD", PXN_FAKE_PPPD_PATH);
    }
    // The scenario lives in the environment of the whole process, so it is cleared to keep it from
    // reaching the next backend.
    ~FakePppd() { qunsetenv("PXN_FAKE_PPPD_SCENARIO"); }

    // The name keeps the files of different dialers apart under one temporary folder: "ppp" gives
    // ppp/user, ppp/all and ppp/l2tp. The pptp script and the sysfs copy are shared. The paths are
    // good only as long as this object lives, since the folder goes with it.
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
    // what the dialers make of the stand-in's exit on a refused login
    static QString failureReason() { return QStringLiteral("exit status 19"); }

    // Sets the process environment and touches no object, so it works for a dialer in this thread
    // and for the service in another. It has to run before the dial whose pppd should see it.
    static void play(Play play)
    {
        // Steps are separated by "|". The local address has to begin with 10.8.0., which is what
        // expectUpWithTunnelAddress() looks for.
        const QByteArray up = "log:Using interface ppp7|log:Connect: ppp7 <--> /dev/pts/3|sleep:3"
                              "|log:MS-CHAP-v2 authentication succeeded"
                              "|log:local  IP address 10.8.0.6|log:remote IP address 10.8.0.1";
        switch (play) {
        case Play::Connect:
            qputenv("PXN_FAKE_PPPD_SCENARIO", up + "|wait");
            break;
        case Play::Stall:
            // Ends after the line that reports the device connection, so the dial gets to
            // ConnectDevice, which the contract waits for, and no further.
            qputenv("PXN_FAKE_PPPD_SCENARIO", "log:Connect: ppp7 <--> /dev/pts/3|wait");
            break;
        case Play::FailAuth:
            // The exit status here and the text in failureReason() belong together; change both or
            // neither.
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

// The strategy is a template argument because the factories take no parameters, so each variant
// has to be a type of its own.
template <RasVpnStrategy Strategy> class PppBackend final : public RasBackend
{
public:
    Ras& ras() override { return m_ras; }
    void play(Play play) override { FakePppd::play(play); }
    RasVpnStrategy strategy() const override { return Strategy; }
    QString failureReason() const override { return FakePppd::failureReason(); }

private:
    // Declared before the dialer, which takes its configuration from it and is destroyed first,
    // while the folder still exists.
    FakePppd m_fake;
    PppRas m_ras{m_fake.config(QStringLiteral("ppp"))};
};

// The group this process is in, so the service serves it without root rights too.
QString ownGroupName()
{
    const group* g = ::getgrgid(::getgid());
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

// Runs the server on a thread of this process and talks to it through a socket in the temporary
// folder. Sharing the process is what lets play() reach the server's dialer through the
// environment.
template <RasVpnStrategy Strategy> class ServiceBackend final : public RasBackend
{
public:
    ServiceBackend()
    {
        const QString socketPath = m_fake.path(QStringLiteral("dial.sock"));
        dial::ServiceOptions options;
        options.socketPath = socketPath;
        QString why;
        dial::DialServerConfig config;
        // The socket is made before the thread starts, so the client below does not depend on how
        // soon run() gets going.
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
    // The order matters: the client goes while the server still runs, the write to the event
    // descriptor tells run() to end, and the join makes sure of that before the server is
    // destroyed. The descriptors are closed last, when nothing uses them.
    ~ServiceBackend() override
    {
        m_ras.reset();
        // An eventfd takes writes of exactly eight bytes, hence the 64-bit type.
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
    QString failureReason() const override { return FakePppd::failureReason(); }

private:
    FakePppd m_fake;
    // Starts at 0, so it is not readable until the destructor writes to it. EFD_CLOEXEC keeps
    // programs started by the dialer from inheriting it.
    int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    int m_listenFd = -1;
    std::unique_ptr<dial::DialServer> m_server;
    std::thread m_thread;
    std::unique_ptr<ServiceRas> m_ras;
};

// Names are picked by position, so this list has to keep the order and length of the factories
// below. Googletest accepts only letters, digits and underscores here.
std::string backendName(const ::testing::TestParamInfo<RasBackendFactory>& info)
{
    static const char* names[] = {"sim", "ppp", "service", "ppp_l2tp", "service_l2tp"};
    return names[info.index];
}

constexpr RasVpnStrategy kPptp = RasVpnStrategy::PptpOnly;
constexpr RasVpnStrategy kL2tp = RasVpnStrategy::L2tpOnly;
using pxn::test::RasContract;
// A test then shows up as, for example,
// Backends/RasContract.ADroppedLinkSaysDisconnectedUntilTheHangUp/ppp_l2tp.
INSTANTIATE_TEST_SUITE_P(Backends, RasContract,
                         ::testing::Values(&makeRasBackend<SimBackend>,
                                           &makeRasBackend<PppBackend<kPptp>>,
                                           &makeRasBackend<ServiceBackend<kPptp>>,
                                           &makeRasBackend<PppBackend<kL2tp>>,
                                           &makeRasBackend<ServiceBackend<kL2tp>>),
                         backendName);

} // namespace
