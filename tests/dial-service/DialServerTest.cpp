// The dial service's socket as any local program sees it: raw frames in, answers
// out, in this process and without root (the caller's own group may dial).
#include "dial-service/DialServer.h"

#include "dial-service/RouteJournal.h"
#include "dial-service/ServiceOptions.h"
#include "platform/linux/ResolvedDns.h"
#include "platform/linux/ServiceNet.h"
#include "platform/linux/ServiceRas.h"
#include "platform/linux/ServiceTrafficGuard.h"
#include "support/FakeResolved.h"
#include "support/RasRecorder.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pxn::dial {
namespace {

// Each test here talks to a real DialServer that runs on its own thread inside the test process,
// with its socket and state in a temporary directory. RunningServer starts it and stops it; a test
// then reaches it either with RawClient, which writes frames by hand, or with the client library's
// ServiceRas and the backends built on it. A server must outlive no object its configuration
// points to, so such objects are declared before it. The last test needs no server: it drives
// RouteJournal on a file directly.
class RunningServer
{
public:
    explicit RunningServer(const QString& group,
                           const std::function<void(DialServerConfig&)>& adjust = {})
    {
        ServiceOptions options;
        options.socketPath = m_dir.filePath(QStringLiteral("dial.sock"));
        QString why;
        DialServerConfig config;
        config.listenFd = listeningSocket(options, &why);
        config.group = dialGroup(group);
        config.stateDir = m_dir.filePath(QStringLiteral("state"));
        config.runtimeDir = m_dir.path();
        config.hostRoutes = false;
        // Runs after the defaults are set, so a test can override any of them, and before the
        // server is built from the configuration.
        if (adjust)
            adjust(config);
        // Taken from the configuration after adjust, so the destructor closes the descriptor the
        // server was really given.
        m_listenFd = config.listenFd;
        m_server = std::make_unique<DialServer>(config);
        // Started last: the thread uses m_server and m_stopFd, which have to be ready by then.
        m_thread = std::thread([this] { m_server->run(m_stopFd); });
    }
    ~RunningServer()
    {
        const quint64 one = 1;
        // Making the eventfd readable is what asks run() to return. The thread is joined before
        // the server is destroyed, and both descriptors are closed only once nothing uses them.
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
        m_server.reset();
        ::close(m_listenFd);
        ::close(m_stopFd);
    }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("dial.sock")); }

private:
    // Declared first and so destroyed last: the directory stays until the server that keeps its
    // files there is gone.
    QTemporaryDir m_dir;
    int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    int m_listenFd = -1;
    std::unique_ptr<DialServer> m_server;
    std::thread m_thread;
};

// A client without the client library, so a test can send bytes that the library would not
// produce. It holds one connection for its whole life, and answers are read in the order they
// arrive.
class RawClient
{
public:
    explicit RawClient(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does
        // not allow that. The test goes on after a failed connect and fails again at its first
        // send.
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Bounds every recv to five seconds, so a service that stays silent makes receive() return
        // nullopt instead of hanging the test.
        timeval timeout{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { ::close(m_fd); }

    void send(const QByteArray& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed session into a failed assertion; without it
        // SIGPIPE would end the whole test process. The ASSERT leaves only this method, not the
        // calling test.
        ASSERT_EQ(::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL),
                  ssize_t(bytes.size()));
    }
    // The next answer; nullopt when the service closed the session instead.
    std::optional<Message> receive()
    {
        QByteArray payload;
        // Asks the reader before the socket: one recv may bring several frames or part of one, and
        // what is left over stays in m_reader for the next call.
        while (m_reader.next(&payload) != FrameReader::Result::Payload) {
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            m_reader.append(buffer, n);
        }
        QString why;
        return parse(payload, &why);
    }

private:
    int m_fd = -1;
    FrameReader m_reader;
};

QString ownGroup()
{
    const group* g = ::getgrgid(::getgid());
    // A gid without an entry in the group database gives an empty name.
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

TEST(DialServer, MalformedRequestsGetAClearErrorAndTheSessionGoesOn)
{
    RunningServer server(ownGroup());
    RawClient client(server.socketPath());
    // Each why is a fragment looked for in the answer's text, so the wording around it may change.
    // The last case is a handle too large for 64 bits, which must count as unknown and not as some
    // other connection's number.
    const struct
    {
        QByteArray payload;
        const char* why;
    } cases[] = {
        {"hello\n", "not a dial service message"},
        {"pxn-dial 2 version\n", "protocol version 1"},
        {"pxn-dial 1 version", "line break"},
        {"pxn-dial 1 Bad!\n", "operation name"},
        {"pxn-dial 1 status\nhandle\n", "KEY=VALUE"},
        {"pxn-dial 1 status\nid=1\nid=2\n", "given twice"},
        {"pxn-dial 1 reboot\n", "unknown operation reboot"},
        {"pxn-dial 1 dial\nbook=both\nentry=x\n", "phonebook"},
        {"pxn-dial 1 set-entry\nbook=user\nentry=x\nentry-type=modem\n", "entry-type"},
        {"pxn-dial 1 set-entry\nbook=user\nentry=../x\n", "not a valid entry name"},
        {"pxn-dial 1 hang-up\nhandle=99999999999999999999999\n", "no connection"},
    };
    // All cases share one session. A missing answer stops the test, since every later answer would
    // be matched to the wrong case.
    for (const auto& c : cases) {
        client.send(frame(c.payload));
        const std::optional<Message> answer = client.receive();
        ASSERT_TRUE(answer) << c.payload.constData();
        EXPECT_EQ(answer->verb, QByteArray("error")) << c.payload.constData();
        EXPECT_TRUE(answer->text("why").contains(QLatin1String(c.why)))
            << c.payload.constData() << " -> " << answer->text("why").toStdString();
    }
    // The same session still serves a valid request: the id comes back unchanged, and allowed is 1
    // because the server was started with the caller's own group.
    client.send(frame(encode(Message{"version", {{"id", "9"}}})));
    const std::optional<Message> version = client.receive();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->verb, QByteArray("ok"));
    EXPECT_EQ(version->value("id"), QByteArray("9"));
    EXPECT_EQ(version->value("allowed"), QByteArray("1"));
}

TEST(DialServer, AnOversizedRequestEndsTheSessionWithAnError)
{
    RunningServer server(ownGroup());
    RawClient client(server.socketPath());
    QByteArray length(4, Qt::Uninitialized);
    // The four-byte length announces one byte more than the limit, but only 100 bytes follow. The
    // error must therefore come from the length alone; a service waiting for the full payload
    // would never answer.
    qToBigEndian(quint32(kMaxPayload + 1), length.data());
    client.send(length + QByteArray(100, 'x'));
    const std::optional<Message> answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->text("why").contains(QLatin1String("larger than")));
    EXPECT_FALSE(client.receive()) << "the session went on";
    // others are served as before
    RawClient other(server.socketPath());
    other.send(frame(encode(Message{"version", {}})));
    EXPECT_TRUE(other.receive());
}

// Where systemd-resolved answers the machine's lookups, the servers a client set
// go through it, and back once that client is gone.
TEST(DialServer, DnsServersGoThroughResolvedAndBackWhenTheClientIsGone)
{
    test::ResolvedOnPrivateBus fake;
    if (fake.address().isEmpty() || !fake.why().isEmpty())
        GTEST_SKIP() << fake.why().toStdString();
    QTemporaryDir dir;
    // Declared before the server, which keeps a pointer to it, so it is destroyed after the
    // server's thread has ended.
    ResolvedDns resolved(dir.filePath(QStringLiteral("resolved-links.saved")), fake.address());
    RunningServer server(ownGroup(), [&](DialServerConfig& config) {
        config.dns = &resolved;
        config.graceMs = 50;
        // this user's link is up on "lo"
        config.linksOf = [](uid_t uid) {
            // Gives this user a link on "lo" without any dial, which is what lets it set servers
            // there; other users have none.
            return uid == ::getuid()
                       ? QList<UserLink>{{0x100, QStringLiteral("lo"), std::nullopt, {}}}
                       : QList<UserLink>{};
        };
    });
    const int lo = int(::if_nametoindex("lo"));
    // The server in place beforehand, and so the one that has to come back at the end.
    fake.resolved().setLink(lo, {QStringLiteral("192.168.1.53")});
    QString why;
    std::unique_ptr<ServiceRas> client = ServiceRas::connect(server.socketPath(), nullptr, &why);
    ASSERT_TRUE(client) << why.toStdString();
    ServiceAdapterDns dns(*client);
    ASSERT_TRUE(dns.setServers(QStringLiteral("lo"), {QStringLiteral("9.9.9.9")}, &why))
        << why.toStdString();
    EXPECT_EQ(fake.resolved().link(lo), QStringList{QStringLiteral("9.9.9.9")});
    AdapterDnsServers servers;
    ASSERT_TRUE(dns.read(QStringLiteral("lo"), &servers, &why)) << why.toStdString();
    EXPECT_EQ(servers.manual, QStringList{QStringLiteral("9.9.9.9")});

    // Ends the client's session. The dns object above refers to this client and must not be used
    // from here on.
    client.reset();
    // The service restores the servers on its own thread, so the test polls for the result instead
    // of checking once.
    EXPECT_TRUE(test::eventually(
        [&] { return fake.resolved().link(lo) == QStringList{QStringLiteral("192.168.1.53")}; }));
}

// A service that keeps no guard refuses the client's settings, and the client's
// backend then says the guard cannot work here, with the service's reason.
TEST(DialServer, AServiceWithoutATrafficGuardRefusesItAndTheClientKnowsWhy)
{
    RunningServer server(ownGroup());
    QString why;
    std::unique_ptr<ServiceRas> client = ServiceRas::connect(server.socketPath(), nullptr, &why);
    ASSERT_TRUE(client) << why.toStdString();
    ServiceTrafficGuard guard(*client);
    // The backend reports the guard as available until a refusal teaches it otherwise, so this
    // check has to come before apply().
    EXPECT_TRUE(guard.available(&why)) << "nothing refused yet";
    TrafficGuardSettings settings;
    settings.killSwitch = true;
    settings.allowed = {QStringLiteral("192.0.2.1")};
    EXPECT_FALSE(guard.apply(settings, &why));
    EXPECT_EQ(why, QStringLiteral("this dial service does not guard the traffic"));
    QString unavailable;
    EXPECT_FALSE(guard.available(&unavailable));
    EXPECT_EQ(unavailable, why);
}

// The record a start after a crash reads: what was added and not removed, however
// long the run, and the file stays near the size of what is left.
TEST(RouteJournal, KeepsWhatIsStillAddedAndStaysSmall)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("routes"));
    // Rows differ only in their destination, which is therefore enough to tell them apart when
    // they are compared below.
    const auto row = [](quint32 n) {
        RouteRow r;
        r.destination = n;
        r.mask = 0xffffffff;
        r.interfaceIndex = 1;
        return r;
    };
    QList<RouteRow> live;
    {
        // The scope ends the journal before the file is read, so load() sees only what reached the
        // disk, as a new start would.
        RouteJournal journal(path);
        for (quint32 n = 1; n <= 5000; ++n) {
            journal.added(row(n));
            live << row(n);
            // Only every fifth row stays: 4 is added and removed, 5 is kept. Of 5000 rows 1000
            // remain, after 9000 changes in all.
            if (n % 5 != 0) {
                journal.removed(row(n));
                live.removeLast();
            }
            // live is brought up to date before this point, because a rewrite records exactly the
            // rows it is handed.
            if (journal.wantsRewrite(live.size()))
                journal.rewrite(live);
        }
    }
    const QList<RouteRow> loaded = RouteJournal(path).load();
    ASSERT_EQ(loaded.size(), live.size());
    // Compared by position, so load() must also keep the order in which the rows were added.
    for (qsizetype i = 0; i < live.size(); ++i)
        EXPECT_EQ(loaded[i].destination, live[i].destination);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // With 1000 rows left the limit is 4 * 1000 + 1100 = 5100 lines, which 9000 changes at a line
    // each would exceed without the rewrites.
    EXPECT_LT(file.readAll().count('\n'), 4 * live.size() + 1100);
}

} // namespace
} // namespace pxn::dial
