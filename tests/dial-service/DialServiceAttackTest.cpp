// The dial service against hostile local users: the service runs for real as
// root in the test's own namespaces; the attacks come from sockets connected as
// other users (a child process drops to the user, connects and hands the socket
// over), so the service sees them exactly as it would see those users.
#include "ServiceFixture.h"
#include "dial-protocol/DialProtocol.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace pxn::test {
namespace {

using dial::Message;

// A message of one byte with room for one descriptor, for sendmsg and recvmsg.
msghdr descriptorMessage(iovec& io, char* control, std::size_t controlSize)
{
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    return message;
}

// Sockets connected to the service as uid (with the group, or none), as many as asked.
std::vector<int> connectAs(const QString& path, uid_t uid, std::optional<gid_t> group,
                           int count = 1)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    const gid_t groups[1] = {group.value_or(uid)};
    const pid_t child = ::fork();
    if (child == 0) {
        // system calls only: the parent has threads
        if (::syscall(SYS_setgroups, group ? 1 : 0, groups) != 0 ||
            ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
            ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(1);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(2);
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            char one = 'x';
            iovec io{&one, 1};
            msghdr message = descriptorMessage(io, control, sizeof control);
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
            if (::sendmsg(pair[1], &message, 0) != 1)
                ::_exit(3);
            ::close(fd);
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        char one;
        iovec io{&one, 1};
        msghdr message = descriptorMessage(io, control, sizeof control);
        if (::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) != 1)
            break;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
        fds.push_back(fd);
    }
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child that connects as " << uid << " failed at step " << WEXITSTATUS(status);
    return fds;
}

// One raw session with the service.
class Wire
{
public:
    explicit Wire(int fd) : m_fd(fd) {}
    Wire(const QString& path, uid_t uid, std::optional<gid_t> group)
    {
        const std::vector<int> fds = connectAs(path, uid, group);
        m_fd = fds.empty() ? -1 : fds.front();
    }
    ~Wire()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    int fd() const { return m_fd; }

    bool send(const Message& request) { return sendPayload(dial::encode(request)); }
    bool sendPayload(const QByteArray& payload)
    {
        const QByteArray bytes = dial::frame(payload);
        return ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) ==
               ssize_t(bytes.size());
    }
    // The next answer that is not an event; nullopt when the session ended or nothing came in time.
    std::optional<Message> receive(std::chrono::milliseconds within = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + within;
        QByteArray payload;
        for (;;) {
            while (m_reader.next(&payload) == dial::FrameReader::Result::Payload) {
                QString why;
                std::optional<Message> m = dial::parse(payload, &why);
                if (m && m->verb != "event")
                    return m;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            m_reader.append(buffer, n);
        }
    }
    std::optional<Message> call(const Message& request, std::chrono::milliseconds within = 5s)
    {
        return send(request) ? receive(within) : std::nullopt;
    }
    // Whether the service closed the session within the time given.
    bool closedWithin(std::chrono::milliseconds within) const
    {
        pollfd p{m_fd, POLLRDHUP, 0};
        return ::poll(&p, 1, int(within.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
    }

private:
    int m_fd = -1;
    dial::FrameReader m_reader;
};

Message request(const QByteArray& verb, const QList<std::pair<QByteArray, QByteArray>>& fields = {})
{
    return Message{verb, fields};
}

// How long a version request of a fresh member session takes, in ms; -1 when unanswered.
qint64 versionMs(Wire& wire)
{
    QElapsedTimer timer;
    timer.start();
    const std::optional<Message> answer = wire.call(request("version"));
    return answer && answer->value("allowed") == "1" ? timer.elapsed() : -1;
}

// The most memory the process has held at once, in kB.
qint64 peakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray resolverFile()
{
    QFile f(QStringLiteral("/etc/resolv.conf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DialServiceAttack : public ServiceFixture
{
protected:
    qint64 servicePid() const { return m_service->processId(); }
};

// Item: anyone locked everyone out by holding every session.
TEST_F(DialServiceAttack, OutsidersHoldingOrFloodingSessionsLeaveMembersServed)
{
    // an outsider holds as many sessions as it can open
    std::vector<int> held = connectAs(socket(), kOutsider, std::nullopt, 300);
    ASSERT_EQ(held.size(), 300u);
    // and a member of the group hogs its own
    std::vector<int> hogged = connectAs(socket(), kSecondMember, kGroupId, 100);
    for (int i = 0; i < 5; ++i) {
        Wire alice(socket(), kFirstMember, kGroupId);
        const qint64 ms = versionMs(alice);
        EXPECT_GE(ms, 0) << "a member was not served";
        EXPECT_LT(ms, 1000);
    }
    // the outsider learns it is not allowed, once, and the session ends
    Wire outsider(socket(), kOutsider + 1, std::nullopt);
    const std::optional<Message> version = outsider.call(request("version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->value("allowed"), QByteArray("0"));
    const std::optional<Message> refusal = outsider.call(request("active"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->value("code"), QByteArray("5"));
    EXPECT_TRUE(outsider.closedWithin(2s));
    // the sessions it held are dropped after a short idle time
    int open = 0;
    for (const int fd : held) {
        pollfd p{fd, POLLRDHUP, 0};
        open += ::poll(&p, 1, 5000) > 0 ? 0 : 1;
        ::close(fd);
    }
    EXPECT_EQ(open, 0);
    for (const int fd : hogged)
        ::close(fd);
}

// Item: a peer that never reads grew root's memory without bound.
TEST_F(DialServiceAttack, APeerThatDoesNotReadIsBoundedThenDropped)
{
    const qint64 before = peakResidentKb(servicePid());
    ASSERT_GT(before, 0);
    // many requests a write, so the flood outruns the answers
    const QByteArray frames =
        dial::frame(dial::encode(request("version", {{"id", "1"}}))).repeated(2048);
    qint64 sentBytes = 0;
    for (const auto& [uid, group] : {std::pair<uid_t, std::optional<gid_t>>{kFirstMember, kGroupId},
                                     {kOutsider, std::nullopt}}) {
        Wire flooder(socket(), uid, group);
        ::fcntl(flooder.fd(), F_SETFL, O_NONBLOCK);
        // until the service has not taken a byte for a second, within 20 s
        const auto end = std::chrono::steady_clock::now() + 20s;
        auto lastTaken = std::chrono::steady_clock::now();
        qsizetype offset = 0; // into the requests, so that a partial write goes on where it stopped
        while (std::chrono::steady_clock::now() < end &&
               std::chrono::steady_clock::now() - lastTaken < 1s) {
            const ssize_t n = ::send(flooder.fd(), frames.constData() + offset,
                                     std::size_t(frames.size() - offset), MSG_NOSIGNAL);
            if (n > 0) {
                sentBytes += n;
                offset = (offset + n) % frames.size();
                lastTaken = std::chrono::steady_clock::now();
            } else if (n < 0 && errno != EAGAIN) {
                break; // dropped already
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        Wire bob(socket(), kSecondMember, kGroupId);
        const qint64 ms = versionMs(bob);
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, 1000);
        EXPECT_TRUE(flooder.closedWithin(15s)) << "uid " << uid;
    }
    // what the service read is what fits its queue and the socket buffers, not all it was sent
    EXPECT_LT(sentBytes, 64 << 20);
    const qint64 after = peakResidentKb(servicePid());
    // A service built with AddressSanitizer holds freed buffers in its
    // quarantine for a while; the unbounded queue this guards against grew
    // by hundreds of megabytes either way.
#ifdef __SANITIZE_ADDRESS__
    constexpr qint64 kGrowthLimitKb = 128 * 1024;
#else
    constexpr qint64 kGrowthLimitKb = 48 * 1024;
#endif
    EXPECT_LT(after - before, kGrowthLimitKb) << before << " kB before, " << after << " kB after";
}

// Item: a member changed the whole machine's routes and DNS servers.
TEST_F(DialServiceAttack, RoutesAndDnsServersAreTheCallersOwnOnItsOwnLinkOnly)
{
    const QString veth0 = ip(QStringLiteral("-o link show veth0")).section(u':', 0, 0);
    const auto number = [](const char* dotted) {
        return QString::number(::inet_addr(dotted));
    };
    const auto route = [&](const char* destination, const char* mask, const char* gateway,
                           const QString& index) {
        return QStringLiteral("route-add %1 %2 %3 %4")
            .arg(number(destination), number(mask), number(gateway), index);
    };
    Probe bob(socket(), kSecondMember, kGroupId);
    // no link: no route, no DNS server
    EXPECT_TRUE(bob.command(route("198.18.0.0", "255.255.0.0", "192.0.2.254", veth0))
                    .contains(QLatin1String("only while your VPN link is up")));
    EXPECT_TRUE(
        bob.command(QStringLiteral("dns-set veth0 192.0.2.66")).startsWith(QLatin1String("error")));

    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    ASSERT_TRUE(tunnelIsDefault());
    const QString ppp7 = ip(QStringLiteral("-o link show ppp7")).section(u':', 0, 0);
    const QString routesWithLink = routes();
    const QByteArray resolverBefore = resolverFile();

    // another member can neither dial, nor route, nor set DNS on alice's link
    ASSERT_EQ(bob.command(QStringLiteral("entry Line1 ") + kServer), QStringLiteral("ok"));
    const QString dial = bob.command(QStringLiteral("dial Line1 bob pw"));
    EXPECT_TRUE(dial.contains(QLatin1String("another user"))) << dial.toStdString();
    EXPECT_TRUE(bob.command(route("0.0.0.0", "128.0.0.0", "192.0.2.254", veth0))
                    .startsWith(QLatin1String("error")));
    EXPECT_TRUE(bob.command(route("198.18.0.0", "255.255.0.0", "0.0.0.0", ppp7))
                    .startsWith(QLatin1String("error")));
    EXPECT_TRUE(
        bob.command(QStringLiteral("dns-set ppp7 192.0.2.66")).startsWith(QLatin1String("error")));
    // alice: not the default route, not through a host of her choice, not a made-up mask
    for (const QString& refused : {route("0.0.0.0", "0.0.0.0", "0.0.0.0", ppp7),
                                   route("0.0.0.0", "128.0.0.0", "192.0.2.1", veth0),
                                   route("128.0.0.0", "128.0.0.0", "192.0.2.77", veth0),
                                   route("198.18.0.0", "255.0.255.0", "0.0.0.0", ppp7),
                                   route("198.18.0.1", "255.255.0.0", "0.0.0.0", ppp7)}) {
        EXPECT_TRUE(alice.command(refused).startsWith(QLatin1String("error")))
            << refused.toStdString();
    }
    EXPECT_EQ(routes(), routesWithLink);
    // nor DNS servers on another adapter
    EXPECT_TRUE(alice.command(QStringLiteral("dns-set veth0 192.0.2.66"))
                    .startsWith(QLatin1String("error")));
    EXPECT_EQ(resolverFile(), resolverBefore);

    // what is hers goes through
    EXPECT_EQ(alice.command(route("198.18.0.0", "255.255.0.0", "192.0.2.254", veth0)),
              QStringLiteral("ok"));
    EXPECT_EQ(alice.command(route("198.19.0.0", "255.255.0.0", "0.0.0.0", ppp7)),
              QStringLiteral("ok"));
    EXPECT_EQ(alice.command(QStringLiteral("dns-set ppp7 192.0.2.60")), QStringLiteral("ok"));
    EXPECT_TRUE(resolverFile().contains("nameserver 192.0.2.60\n"));
    // and bob's "restore" restores only what bob set: nothing
    Wire bobRaw(socket(), kSecondMember, kGroupId);
    const std::optional<Message> restored = bobRaw.call(request("dns-restore"));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(resolverFile().contains("nameserver 192.0.2.60\n"));

    // her link goes: her routes and servers with it
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_TRUE(eventually([&] { return resolverFile() == QByteArray(kResolverFile); }));
}

// Item: a NUL byte wrote resolver lines as root.
TEST_F(DialServiceAttack, ZeroBytesAndOtherHiddenFormsAreRefused)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    ASSERT_NE(handle, 0u);
    Wire raw(socket(), kFirstMember, kGroupId);
    const QByteArray zero(1, '\0');
    const QList<std::pair<QByteArray, QByteArray>> attempts[] = {
        {{"adapter", "ppp7"}, {"servers", "192.0.2.60" + zero + "\nsearch evil.example"}},
        {{"adapter", "ppp7"}, {"servers", "192.0.2.60\noptions ndots:15"}},
        {{"adapter", "ppp7" + zero + "\nx"}, {"servers", "192.0.2.60"}},
        {{"adapter", "ppp7"}, {"servers", "192.0.2.060"}},
        {{"adapter", "ppp7"}, {"servers", "0x7f.1"}},
    };
    for (const auto& fields : attempts) {
        const std::optional<Message> answer = raw.call(request("dns-set", fields));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->verb, QByteArray("error")) << fields.last().second.toStdString();
    }
    EXPECT_EQ(resolverFile(), QByteArray(kResolverFile));
    // nor in an entry's name or server
    for (const auto& fields :
         {QList<std::pair<QByteArray, QByteArray>>{
              {"book", "user"}, {"entry", "x" + zero + "y"}, {"entry-type", "vpn"}},
          {{"book", "user"},
           {"entry", "z"},
           {"entry-type", "vpn"},
           {"entry-local-phone-number", "203.0.113.5%00x"}},
          {{"book", "user"},
           {"entry", "z"},
           {"entry-type", "vpn"},
           {"entry-device-name", "a%0Ab"}}}) {
        const std::optional<Message> answer = raw.call(request("set-entry", fields));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->verb, QByteArray("error"));
    }
}

// Item: dials without number, and entries, credentials without size.
TEST_F(DialServiceAttack, DialsEntriesAndCredentialsHaveLimitsAndTheServiceLives)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(alice.command(QStringLiteral("entry Line%1 ").arg(i) + kServer),
                  QStringLiteral("ok"));
    int dialled = 0;
    QString refusal;
    for (int i = 0; i < 150; ++i) {
        const QString answer = alice.command(QStringLiteral("dial Line%1 alice pw").arg(i % 10));
        if (answer.startsWith(QLatin1String("ok ")))
            ++dialled;
        else
            refusal = answer;
    }
    EXPECT_EQ(dialled, 8);
    EXPECT_TRUE(refusal.contains(QLatin1String("at most"))) << refusal.toStdString();
    Wire bob(socket(), kSecondMember, kGroupId);
    EXPECT_GE(versionMs(bob), 0) << "the service died";

    // 64 entries a user, then no more
    int written = 10;
    for (int i = 10; i < 80; ++i)
        written +=
            alice.command(QStringLiteral("entry Line%1 ").arg(i) + kServer) == QStringLiteral("ok")
                ? 1
                : 0;
    EXPECT_EQ(written, 64);
    // a password longer than pppd takes
    Wire raw(socket(), kFirstMember, kGroupId);
    const std::optional<Message> answer =
        raw.call(request("set-credentials", {{"book", "all-users"},
                                             {"entry", "Line1"},
                                             {"user", "a"},
                                             {"password", QByteArray(300, 'p')}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->verb, QByteArray("error"));
}

// Item: an empty password made pppd take one from the secrets files.
TEST_F(DialServiceAttack, NoDialWithoutAPasswordReachesPppd)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    ASSERT_EQ(alice.command(QStringLiteral("entry Line1 ") + kServer), QStringLiteral("ok"));
    Wire raw(socket(), kFirstMember, kGroupId);
    for (const QByteArray& user : {QByteArray("root"), QByteArray()}) {
        const std::optional<Message> answer = raw.call(request(
            "dial", {{"book", "all-users"}, {"entry", "Line1"}, {"user", user}, {"password", ""}}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->verb, QByteArray("error"));
        EXPECT_TRUE(answer->text("why").contains(QLatin1String("password")))
            << answer->text("why").toStdString();
    }
    EXPECT_FALSE(processNamed("fake_pppd"));
}

// Item: a server name that does not resolve froze the serving loop.
TEST_F(DialServiceAttack, AnUnresolvableServerDelaysNoOtherCaller)
{
    stopService();
    // a name server that takes every question and never answers
    ip(QStringLiteral("addr add 192.0.2.53/24 dev veth1"));
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    ::inet_pton(AF_INET, "192.0.2.53", &where.sin_addr);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // names go to it alone: no other lookup service of the machine answers for it
    QFile nsswitch(path("nsswitch.conf"));
    ASSERT_TRUE(nsswitch.open(QIODevice::WriteOnly));
    nsswitch.write("hosts: files dns\n");
    nsswitch.close();
    ASSERT_EQ(::mount(QFile::encodeName(nsswitch.fileName()).constData(), "/etc/nsswitch.conf",
                      nullptr, MS_BIND, nullptr),
              0);
    m_extraArguments = {QStringLiteral("--resolve-timeout-ms"), QStringLiteral("3000")};
    startService();

    Probe alice(socket(), kFirstMember, kGroupId);
    ASSERT_EQ(alice.command(QStringLiteral("entry Slow vpn.unresolvable.test")),
              QStringLiteral("ok"));
    Wire aliceRaw(socket(), kFirstMember, kGroupId);
    const Message dial = request("dial", {{"id", "7"},
                                          {"book", "all-users"},
                                          {"entry", "Slow"},
                                          {"user", "alice"},
                                          {"password", "pw"}});
    QElapsedTimer sinceDial;
    sinceDial.start();
    ASSERT_TRUE(aliceRaw.send(dial));
    ASSERT_TRUE(aliceRaw.send(dial));
    // a third is refused at once: two names of a user are resolved at a time
    const std::optional<Message> third = aliceRaw.call(dial, 1s);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->text("why").contains(QLatin1String("resolved already")));

    Wire bob(socket(), kSecondMember, kGroupId);
    qint64 slowest = 0;
    for (int i = 0; i < 10; ++i) {
        const qint64 ms = versionMs(bob);
        ASSERT_GE(ms, 0);
        slowest = std::max(slowest, ms);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(slowest, 100);
    // the dial fails at its deadline, not when the resolver gives up
    const std::optional<Message> failed = aliceRaw.receive(10s);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->text("why").contains(QLatin1String("not resolved")))
        << failed->text("why").toStdString();
    EXPECT_GE(sinceDial.elapsed(), 2900);
    ::umount("/etc/nsswitch.conf");
    ::close(silent);
}

} // namespace
} // namespace pxn::test
