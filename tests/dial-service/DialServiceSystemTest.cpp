// The dial service for real: the program runs as root in the test's own network
// and mount namespace with the stand-ins for pppd and xl2tpd, and its clients run
// as users without rights (setpriv), through the client backend.
#include "PrivateNamespace.h"
#include "support/RasRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pxn::test {
namespace {

using namespace std::chrono_literals;

const QString kServer = QStringLiteral("203.0.113.5");
const QString kOldGateway = QStringLiteral("192.0.2.254");

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString ip(const QString& words)
{
    return run(QStringLiteral("ip"), words.split(u' '));
}

// A client of the service as one user, driven line by line.
class Probe
{
public:
    Probe(const QString& socket, int uid, std::optional<int> group)
    {
        QStringList arguments{QStringLiteral("--reuid=%1").arg(uid),
                              QStringLiteral("--regid=%1").arg(uid)};
        arguments << (group ? QStringLiteral("--groups=%1").arg(*group)
                            : QStringLiteral("--clear-groups"));
        arguments << QStringLiteral("--") << QStringLiteral(PXN_DIAL_PROBE_PATH) << socket;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("setpriv"), arguments);
        m_greeting = nextLine([](const QString&) { return true; });
    }
    ~Probe()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QString& greeting() const { return m_greeting; }
    qint64 pid() const { return m_process.processId(); }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

    // Sends one command and returns its answer; events read meanwhile are kept.
    QString command(const QString& line)
    {
        m_process.write((line + u'\n').toUtf8());
        return nextLine([](const QString& l) { return !l.startsWith(QLatin1String("event ")); });
    }
    // Waits for the event of that state.
    bool waitForState(quint64 handle, int state)
    {
        const QString wanted = QStringLiteral("event %1 %2 ").arg(handle).arg(state);
        for (const QString& e : m_events) {
            if (e.startsWith(wanted))
                return true;
        }
        return !nextLine([&](const QString& l) { return l.startsWith(wanted); }).isEmpty();
    }

private:
    QString nextLine(const std::function<bool(const QString&)>& wanted)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(100))
                continue;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("event ")))
                    m_events << line;
                if (wanted(line))
                    return line;
            }
        }
        return {};
    }

    QProcess m_process;
    QString m_greeting;
    QStringList m_events;
};

class DialServiceSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!privateNamespaceError.isEmpty())
            GTEST_SKIP() << privateNamespaceError.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "needs setpriv";
        ASSERT_TRUE(m_dir.isValid());
        // the clients reach the socket in here without rights of their own
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
        ip(QStringLiteral("link set lo up"));
        ip(QStringLiteral("link add veth0 type veth peer name veth1"));
        ip(QStringLiteral("addr add 192.0.2.1/24 dev veth0"));
        ip(QStringLiteral("addr add 192.0.2.254/24 dev veth1"));
        ip(QStringLiteral("link set veth0 up"));
        ip(QStringLiteral("link set veth1 up"));
        ip(QStringLiteral("route add default via 192.0.2.254 dev veth0"));
        m_routesBefore = routes();
        ASSERT_TRUE(m_routesBefore.contains(QStringLiteral("default via 192.0.2.254 dev veth0")))
            << m_routesBefore.toStdString();
        QFile pptp(path("pptp"));
        ASSERT_TRUE(pptp.open(QIODevice::WriteOnly));
        pptp.write("#!/bin/sh\nexit 1\n");
        pptp.close();
        pptp.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        m_password = QStringLiteral("pw-%1-密").arg(QRandomGenerator::global()->generate64());
        QDir().mkpath(path("module")); // the kernel's L2TP support counts as loaded
        startService();
    }
    void TearDown() override { stopService(); }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString socket() const { return path("dial.sock"); }

    void startService(const QString& firstSteps = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PXN_FAKE_XL2TPD_PPPD"), QStringLiteral(PXN_FAKE_PPPD_PATH));
        environment.insert(QStringLiteral("PXN_FAKE_PPPD_SCENARIO"),
                           firstSteps +
                           QStringLiteral("log:Using interface ppp7|tun:ppp7:10.8.0.6:10.8.0.1"
                                          "|log:Connect: ppp7 <--> /dev/pts/3"
                                          "|log:MS-CHAP-v2 authentication succeeded"
                                          "|log:local  IP address 10.8.0.6"
                                          "|log:remote IP address 10.8.0.1|wait"));
        QFile::remove(socket()); // what a killed run left
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(environment);
        m_service->setProcessChannelMode(QProcess::ForwardedChannels);
        m_service->start(QStringLiteral(PXN_DIAL_SERVICE_PATH),
                         {QStringLiteral("--foreground"), QStringLiteral("--socket"), socket(),
                          QStringLiteral("--group"), QLatin1String(kGroupName),
                          QStringLiteral("--state-dir"), path("state"),
                          QStringLiteral("--runtime-dir"), path("run"), QStringLiteral("--pppd"),
                          QStringLiteral(PXN_FAKE_PPPD_PATH), QStringLiteral("--pptp"),
                          path("pptp"), QStringLiteral("--grace-ms"), QStringLiteral("300"),
                          QStringLiteral("--kill-after-ms"), QStringLiteral("2000"),
                          QStringLiteral("--pass-env"), QStringLiteral("PXN_FAKE_PPPD_SCENARIO"),
                          QStringLiteral("--xl2tpd"), QStringLiteral(PXN_FAKE_XL2TPD_PATH),
                          QStringLiteral("--l2tp-module"), path("module"),
                          QStringLiteral("--modprobe"), QStringLiteral("/bin/false"),
                          QStringLiteral("--pass-env"), QStringLiteral("PXN_FAKE_XL2TPD_PPPD")});
        ASSERT_TRUE(m_service->waitForStarted(5000));
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(socket()); }));
    }
    void stopService()
    {
        if (!m_service)
            return;
        m_service->terminate();
        m_service->waitForFinished(15000);
        m_service.reset();
    }
    void killService()
    {
        ::kill(pid_t(m_service->processId()), SIGKILL);
        m_service->waitForFinished(5000);
        m_service.reset();
    }

    static QString routes() { return ip(QStringLiteral("-o route show")); }
    static bool tunnelIsDefault()
    {
        return ip(QStringLiteral("-o route show default")).startsWith(QLatin1String("default dev ppp7"));
    }

    // A member dials the server; the handle once it is connected.
    quint64 dialAs(Probe& probe, const QString& entryCommand = QStringLiteral("entry"))
    {
        EXPECT_EQ(probe.greeting(), QStringLiteral("connected allowed=1 group=pxndial"));
        EXPECT_EQ(probe.command(entryCommand + QStringLiteral(" Line1 ") + kServer), QStringLiteral("ok"));
        const QString answer = probe.command(QStringLiteral("dial Line1 alice ") + m_password);
        EXPECT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
        const quint64 handle = answer.mid(3).toULongLong();
        EXPECT_TRUE(probe.waitForState(handle, 8192));
        return handle;
    }

    // The tunnel carries the traffic; the server stays behind the old gateway, and
    // what came through the tunnel shows in the counters (the stand-in sends one datagram).
    void expectLinkCarriesTheTraffic(Probe& probe, quint64 handle)
    {
        EXPECT_TRUE(tunnelIsDefault()) << routes().toStdString();
        EXPECT_TRUE(routes().contains(kServer + QStringLiteral(" via 192.0.2.254 dev veth0")))
            << routes().toStdString();
        EXPECT_EQ(probe.command(QStringLiteral("status %1").arg(handle)), QStringLiteral("ok 8192 0"));
        const QStringList stats = probe.command(QStringLiteral("stats %1").arg(handle)).split(u' ');
        ASSERT_EQ(stats.size(), 4);
        EXPECT_EQ(stats[2].toUInt(), 28u) << "bytes received";
    }

    // The password is on no command line, in no environment and in no file.
    void expectPasswordNowhere() const
    {
        const QByteArray secret = m_password.toUtf8();
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString dir = processes.next();
            for (const char* name : {"/cmdline", "/environ"}) {
                QFile f(dir + QLatin1String(name));
                if (f.open(QIODevice::ReadOnly)) {
                    EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
                }
            }
        }
        // regular files only: the L2TP dial's pipes are not for reading here
        for (const QString& root : {m_dir.path(), QStringLiteral("/tmp")}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QFileInfo file(files.next());
                QFile f(file.filePath());
                if (file.isFile() && !file.isSymLink() && file.size() < 1 << 20 &&
                    file.permissions() != QFileDevice::Permissions() && f.open(QIODevice::ReadOnly)) {
                    EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
                }
            }
        }
    }
    // A process of that name runs (zombies no one reaped here do not count).
    static bool processNamed(const char* name)
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(proc.filePath(pid) + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
            if (text.contains(QByteArray(QByteArray("(") + name + ")")) && state != "Z")
                return true;
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_routesBefore;
    QString m_password;
    std::unique_ptr<QProcess> m_service;
};

TEST_F(DialServiceSystem, AMemberDialsSeesTheLinkAndHangsUpAndEverythingIsAsBefore)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    ASSERT_NE(handle, 0u);

    expectLinkCarriesTheTraffic(alice, handle);

    expectPasswordNowhere();

    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_TRUE(alice.command(QStringLiteral("status %1").arg(handle)).startsWith(QLatin1String("error 601")));
}

TEST_F(DialServiceSystem, SomeoneOutsideTheGroupIsRefusedWithItsName)
{
    Probe outsider(socket(), kOutsider, std::nullopt);
    EXPECT_EQ(outsider.greeting(), QStringLiteral("connected allowed=0 group=pxndial"));
    const QString answer = outsider.command(QStringLiteral("entry Line1 ") + kServer);
    EXPECT_TRUE(answer.startsWith(QLatin1String("error 5 not allowed"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QLatin1String("\"pxndial\""))) << answer.toStdString();
    EXPECT_TRUE(outsider.command(QStringLiteral("dial Line1 a b")).startsWith(QLatin1String("error 5 ")));
}

TEST_F(DialServiceSystem, AnotherUserCanNeitherHangUpNorReadTheLink)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    Probe bob(socket(), kSecondMember, kGroupId);
    EXPECT_EQ(bob.greeting(), QStringLiteral("connected allowed=1 group=pxndial"));
    for (const char* verb : {"hangup", "status", "stats"}) {
        const QString answer = bob.command(QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(handle));
        EXPECT_TRUE(answer.startsWith(QLatin1String("error 601 "))) << verb << answer.toStdString();
    }
    // nor dial alice's entry: bob's phonebook is his own
    EXPECT_TRUE(bob.command(QStringLiteral("dial Line1 bob x")).startsWith(QLatin1String("error 623 ")));
    EXPECT_EQ(alice.command(QStringLiteral("status %1").arg(handle)), QStringLiteral("ok 8192 0"));
    EXPECT_TRUE(tunnelIsDefault());
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
}

TEST_F(DialServiceSystem, AClientThatDiesHasItsLinkHungUp)
{
    auto alice = std::make_unique<Probe>(socket(), kFirstMember, kGroupId);
    dialAs(*alice);
    ASSERT_TRUE(tunnelIsDefault());
    alice->kill();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    // and the record of what it changed is empty again
    EXPECT_TRUE(eventually([&] { return QFileInfo(path("run/links")).size() == 0; }));
}

TEST_F(DialServiceSystem, RoutesAndDnsServersAClientSetGoWhenItDies)
{
    auto alice = std::make_unique<Probe>(socket(), kFirstMember, kGroupId);
    const QString index = ip(QStringLiteral("-o link show veth0")).section(u':', 0, 0);
    const auto number = [](const char* dotted) { return QString::number(::inet_addr(dotted)); };
    const QString route = QStringLiteral("%1 %2 %3 %4").arg(number("198.18.0.0"),
                                                            number("255.255.0.0"),
                                                            number("192.0.2.254"), index);
    EXPECT_EQ(alice->command(QStringLiteral("route-add ") + route), QStringLiteral("ok"));
    EXPECT_TRUE(routes().contains(QLatin1String("198.18.0.0/16 via 192.0.2.254 dev veth0")))
        << routes().toStdString();
    // nobody else takes it away, nor a route of the machine's own
    Probe bob(socket(), kSecondMember, kGroupId);
    EXPECT_TRUE(bob.command(QStringLiteral("route-del ") + route).contains(QLatin1String("not allowed")));
    const QString defaultRoute = QStringLiteral("0 0 %1 %2").arg(number("192.0.2.254"), index);
    EXPECT_TRUE(
        alice->command(QStringLiteral("route-del ") + defaultRoute).contains(QLatin1String("not allowed")));
    EXPECT_TRUE(routes().contains(QLatin1String("198.18.0.0/16 via 192.0.2.254 dev veth0")));
    EXPECT_EQ(alice->command(QStringLiteral("dns-set veth0 192.0.2.60,192.0.2.61")),
              QStringLiteral("ok"));
    EXPECT_EQ(alice->command(QStringLiteral("dns-read veth0")),
              QStringLiteral("ok 192.0.2.60,192.0.2.61"));
    QFile resolver(QStringLiteral("/etc/resolv.conf"));
    ASSERT_TRUE(resolver.open(QIODevice::ReadOnly));
    EXPECT_TRUE(resolver.readAll().contains("192.0.2.60"));
    resolver.close();

    alice->kill();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_TRUE(eventually([&] {
        QFile f(QStringLiteral("/etc/resolv.conf"));
        return f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray(kResolverFile);
    }));
}

TEST_F(DialServiceSystem, APppdThatHadToBeKilledHasItsDefaultRoutePutBack)
{
    stopService();
    // it takes no notice of SIGTERM, so it cannot put the default route back itself
    startService(QStringLiteral("ignoreterm|"));
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    ASSERT_TRUE(tunnelIsDefault());
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
}

TEST_F(DialServiceSystem, AServiceStartedAfterOneThatDiedUndoesWhatItLeft)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    dialAs(alice);
    ASSERT_TRUE(tunnelIsDefault());
    killService();
    // the link outlives the service that made it
    EXPECT_TRUE(tunnelIsDefault());
    startService();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_FALSE(ip(QStringLiteral("-o link show")).contains(QLatin1String("ppp7")));
}

TEST_F(DialServiceSystem, AnL2tpDialCarriesTheTrafficAndAServiceRestartCleansItUp)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    EXPECT_EQ(alice.command(QStringLiteral("l2tp-check")), QStringLiteral("ok"));
    const quint64 handle = dialAs(alice, QStringLiteral("entry-l2tp"));
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(processNamed("fake_xl2tpd"));
    expectLinkCarriesTheTraffic(alice, handle);
    EXPECT_EQ(QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    expectPasswordNowhere();

    // the service dies with the link up; the next one ends xl2tpd and its pppd
    killService();
    EXPECT_TRUE(tunnelIsDefault());
    startService();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_FALSE(ip(QStringLiteral("-o link show")).contains(QLatin1String("ppp7")));
    EXPECT_TRUE(eventually([&] { return !processNamed("fake_xl2tpd"); }));
    EXPECT_TRUE(eventually([&] {
        return QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    })) << QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u' ').toStdString();
}

TEST_F(DialServiceSystem, WithoutTheKernelModuleL2tpIsRefusedWithTheReason)
{
    stopService();
    QDir(path("module")).removeRecursively();
    startService();
    Probe alice(socket(), kFirstMember, kGroupId);
    const QString answer = alice.command(QStringLiteral("l2tp-check"));
    EXPECT_TRUE(answer.startsWith(QLatin1String("error 1 ")) && answer.contains(QLatin1String("l2tp_ppp")))
        << answer.toStdString();
    EXPECT_EQ(alice.command(QStringLiteral("entry-l2tp Line1 ") + kServer), QStringLiteral("ok"));
    EXPECT_TRUE(alice.command(QStringLiteral("dial Line1 alice x")).startsWith(QLatin1String("error 633 ")));
}

} // namespace
} // namespace pxn::test
