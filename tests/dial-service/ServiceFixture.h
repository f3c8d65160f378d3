#pragma once

// The dial service for real, for the system and attack tests: the program runs as
// root in the test's own network and mount namespace with the stand-ins for pppd
// and xl2tpd, and its clients run as users without rights (setpriv), through the
// client backend.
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
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace pxn::test {

using namespace std::chrono_literals;

// Lies outside veth0's subnet, so before a dial it is reached only through the default route.
inline const QString kServer = QStringLiteral("203.0.113.5");
inline const QString kOldGateway = QStringLiteral("192.0.2.254");

// Only standard output comes back. Exit status and error text are dropped, so a command that
// failed looks like one that printed nothing, and callers have to check the effect themselves.
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The words are split at each single space: no argument can contain a space, and a doubled space
// would pass an empty one.
inline QString ip(const QString& words)
{
    return run(QStringLiteral("ip"), words.split(u' '));
}

// A client of the service as one user, driven line by line.
class Probe
{
public:
    // The uid serves as primary group too, so membership of the dial group comes only from the
    // supplementary group. With uid 64001 and group 64000 the client runs with --reuid=64001
    // --regid=64001 --groups=64000; without a group the list is cleared, or root's own groups
    // would be inherited.
    Probe(const QString& socket, int uid, std::optional<int> group)
    {
        QStringList arguments{QStringLiteral("--reuid=%1").arg(uid),
                              QStringLiteral("--regid=%1").arg(uid)};
        arguments << (group ? QStringLiteral("--groups=%1").arg(*group)
                            : QStringLiteral("--clear-groups"));
        arguments << QStringLiteral("--") << QStringLiteral(PXN_DIAL_PROBE_PATH) << socket;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("setpriv"), arguments);
        // Blocks until the first line arrives, up to ten seconds, so a constructed probe has its
        // greeting. It stays empty if none came.
        m_greeting = nextLine([](const QString&) { return true; });
    }
    ~Probe()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QString& greeting() const { return m_greeting; }
    // setpriv replaces itself with the probe program, so this is the client's own process id.
    qint64 pid() const { return m_process.processId(); }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

    // Sends one command and returns its answer; events read meanwhile are kept.
    QString command(const QString& line)
    {
        // Answers carry no number that ties them to a command; the next line that is not an event
        // is taken as the answer. Send one command at a time.
        m_process.write((line + u'\n').toUtf8());
        return nextLine([](const QString& l) { return !l.startsWith(QLatin1String("event ")); });
    }
    // Waits for the event of that state.
    bool waitForState(quint64 handle, int state)
    {
        // The closing space keeps a state from matching a longer number: "event 3 819 " does not
        // match "event 3 8192 ...".
        const QString wanted = QStringLiteral("event %1 %2 ").arg(handle).arg(state);
        // The event may have come in while an answer was awaited, so the kept ones are searched
        // first. They are not removed: waiting again for a state already seen returns at once.
        for (const QString& e : m_events) {
            if (e.startsWith(wanted))
                return true;
        }
        return !nextLine([&](const QString& l) { return l.startsWith(wanted); }).isEmpty();
    }

private:
    // Reads until a line satisfies the condition or ten seconds pass, then gives an empty string.
    // Lines passed over on the way are lost unless they are events; lines after the match stay
    // buffered for the next call.
    QString nextLine(const std::function<bool(const QString&)>& wanted)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(100))
                continue;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                // Kept before the test below, so an event that ends a wait is remembered as well.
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

// The directory and the service are new for each test, but the network namespace belongs to the
// whole process, so links and routes can outlast a test.
class ServiceFixture : public ::testing::Test
{
protected:
    // A skip or a failed ASSERT returns from this function alone. A derived SetUp has to check
    // IsSkipped() and HasFatalFailure() before it goes on.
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
        // Both ends stay in this namespace: veth0 is the client's side, veth1 carries the
        // gateway's address. If an earlier test left the pair, adding it again fails without
        // effect.
        ip(QStringLiteral("link add veth0 type veth peer name veth1"));
        ip(QStringLiteral("addr add 192.0.2.1/24 dev veth0"));
        ip(QStringLiteral("addr add 192.0.2.254/24 dev veth1"));
        ip(QStringLiteral("link set veth0 up"));
        ip(QStringLiteral("link set veth1 up"));
        // The kernel takes a gateway only if it is reachable on the device, so the address and the
        // link have to be up first.
        ip(QStringLiteral("route add default via 192.0.2.254 dev veth0"));
        // Taken before the service runs, so it holds none of the service's changes. The check
        // after it also stands in for the exit codes that ip() drops.
        m_routesBefore = routes();
        ASSERT_TRUE(m_routesBefore.contains(QStringLiteral("default via 192.0.2.254 dev veth0")))
            << m_routesBefore.toStdString();
        QFile pptp(path("pptp"));
        ASSERT_TRUE(pptp.open(QIODevice::WriteOnly));
        // A pptp that can be started but fails at once.
        pptp.write("#!/bin/sh\nexit 1\n");
        pptp.close();
        pptp.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Random, so a match in the later search can only come from this test; the non-ASCII
        // character takes it through the UTF-8 conversions. It must hold no space, since it is
        // sent as one word of the dial command.
        m_password = QStringLiteral("pw-%1-密").arg(QRandomGenerator::global()->generate64());
        QDir().mkpath(path("module")); // the kernel's L2TP support counts as loaded
        startService();
    }
    void TearDown() override { stopService(); }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString socket() const { return path("dial.sock"); }

    // The given steps run before the usual ones and are joined without a separator, so they must
    // end in '|'; m_afterUp must begin with one. To change m_afterUp or m_extraArguments, set
    // them, then stop and start the service.
    void startService(const QString& firstSteps = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Setting a variable here gives it to the service; the --pass-env arguments below name
        // those meant for the programs it starts.
        environment.insert(QStringLiteral("PXN_FAKE_XL2TPD_PPPD"),
                           QStringLiteral(PXN_FAKE_PPPD_PATH));
        environment.insert(QStringLiteral("PXN_FAKE_PPPD_SCENARIO"),
                           firstSteps +
                               QStringLiteral("log:Using interface ppp7|tun:ppp7:10.8.0.6:10.8.0.1"
                                              "|log:Connect: ppp7 <--> /dev/pts/3"
                                              "|log:MS-CHAP-v2 authentication succeeded"
                                              "|log:local  IP address 10.8.0.6"
                                              "|log:remote IP address 10.8.0.1") +
                               m_afterUp);
        QFile::remove(socket()); // what a killed run left
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(environment);
        m_service->setProcessChannelMode(QProcess::ForwardedChannels);
        m_service->start(QStringLiteral(PXN_DIAL_SERVICE_PATH),
                         QStringList{QStringLiteral("--foreground"),
                                     QStringLiteral("--socket"),
                                     socket(),
                                     QStringLiteral("--group"),
                                     QLatin1String(kGroupName),
                                     QStringLiteral("--state-dir"),
                                     path("state"),
                                     QStringLiteral("--runtime-dir"),
                                     path("run"),
                                     QStringLiteral("--pppd"),
                                     QStringLiteral(PXN_FAKE_PPPD_PATH),
                                     QStringLiteral("--pptp"),
                                     path("pptp"),
                                     QStringLiteral("--grace-ms"),
                                     QStringLiteral("300"),
                                     QStringLiteral("--kill-after-ms"),
                                     QStringLiteral("2000"),
                                     QStringLiteral("--pass-env"),
                                     QStringLiteral("PXN_FAKE_PPPD_SCENARIO"),
                                     QStringLiteral("--xl2tpd"),
                                     QStringLiteral(PXN_FAKE_XL2TPD_PATH),
                                     QStringLiteral("--l2tp-module"),
                                     path("module"),
                                     QStringLiteral("--modprobe"),
                                     QStringLiteral("/bin/false"),
                                     QStringLiteral("--pass-env"),
                                     QStringLiteral("PXN_FAKE_XL2TPD_PPPD")} +
                             m_extraArguments);
        ASSERT_TRUE(m_service->waitForStarted(5000));
        // The socket file is the sign that the service is up, which holds only because a leftover
        // one was removed before the start.
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(socket()); }));
    }
    // Asks with SIGTERM, so the service can end in its own way, and waits up to 15 seconds. Does
    // nothing when no service runs, as after a skipped SetUp or killService().
    void stopService()
    {
        if (!m_service)
            return;
        m_service->terminate();
        m_service->waitForFinished(15000);
        m_service.reset();
    }
    // SIGKILL leaves the service no chance to tidy up. The state directory stays as it was, and a
    // following startService() gets the same one. A service must be running.
    void killService()
    {
        ::kill(pid_t(m_service->processId()), SIGKILL);
        m_service->waitForFinished(5000);
        m_service.reset();
    }

    static QString routes() { return ip(QStringLiteral("-o route show")); }
    // Looks at the first default route listed, so an older one further down does not matter. ppp7
    // is the device the step script creates.
    static bool tunnelIsDefault()
    {
        return ip(QStringLiteral("-o route show default"))
            .startsWith(QLatin1String("default dev ppp7"));
    }

    // A member dials the server; the handle once it is connected.
    quint64 dialAs(Probe& probe, const QString& entryCommand = QStringLiteral("entry"))
    {
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        // After a failure the steps therefore go on.
        EXPECT_EQ(probe.greeting(), QStringLiteral("connected allowed=1 group=pxndial"));
        EXPECT_EQ(probe.command(entryCommand + QStringLiteral(" Line1 ") + kServer),
                  QStringLiteral("ok"));
        const QString answer = probe.command(QStringLiteral("dial Line1 alice ") + m_password);
        EXPECT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
        // "ok 7" gives 7; an answer without a number gives 0.
        const quint64 handle = answer.mid(3).toULongLong();
        EXPECT_TRUE(probe.waitForState(handle, 8192));
        return handle;
    }

    // The tunnel carries the traffic; the server stays behind the old gateway, and
    // what came through the tunnel shows in the counters (the stand-in sends one datagram).
    void expectLinkCarriesTheTraffic(Probe& probe, quint64 handle)
    {
        EXPECT_TRUE(tunnelIsDefault()) << routes().toStdString();
        // Without this host route the tunnel's own packets to the server would be sent into the
        // tunnel.
        EXPECT_TRUE(routes().contains(kServer + QStringLiteral(" via 192.0.2.254 dev veth0")))
            << routes().toStdString();
        EXPECT_EQ(probe.command(QStringLiteral("status %1").arg(handle)),
                  QStringLiteral("ok 8192 0"));
        const QStringList stats = probe.command(QStringLiteral("stats %1").arg(handle)).split(u' ');
        // Ends the function here if words are missing, before the index below would go out of
        // range.
        ASSERT_EQ(stats.size(), 4);
        EXPECT_EQ(stats[2].toUInt(), 28u) << "bytes received";
    }

    // The password is on no command line, in no environment and in no file.
    void expectPasswordNowhere() const
    {
        const QByteArray secret = m_password.toUtf8();
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            // Entries of /proc that are no process, or whose process has just ended, have no such
            // files to open and are passed over.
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
                // A link could lead outside the two roots. Files of 1 MiB (1 << 20 bytes) or more
                // and files with no permission bits are not searched.
                if (file.isFile() && !file.isSymLink() && file.size() < 1 << 20 &&
                    file.permissions() != QFileDevice::Permissions() &&
                    f.open(QIODevice::ReadOnly)) {
                    EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
                }
            }
        }
    }
    // A process of that name runs (zombies no one reaped here do not count).
    static bool processNamed(const char* name)
    {
        // The kernel cuts the name in stat to 15 characters, so a longer program name has to be
        // given in its cut form.
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(proc.filePath(pid) + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The name may itself contain brackets, so the last ')' marks its end; two further on
            // is the state. "812 (pppd) S 1" gives "S".
            const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
            if (text.contains(QByteArray(QByteArray("(") + name + ")")) && state != "Z")
                return true;
        }
        return false;
    }

    // Declared before m_service and so destroyed after it: the directory is removed once the
    // process object is gone.
    QTemporaryDir m_dir;
    QStringList m_extraArguments;                // for the service, after the usual ones
    QString m_afterUp = QStringLiteral("|wait"); // the stand-in pppd's steps once the link is up
    QString m_routesBefore;
    QString m_password;
    std::unique_ptr<QProcess> m_service;
};

} // namespace pxn::test
