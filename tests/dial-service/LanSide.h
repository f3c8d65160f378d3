#pragma once

// The LAN beside the tunnel for the leak tests: the veth peer moved into a network
// namespace of the test's own, with the old gateway and a resolver on it that
// answers every A query with 192.0.2.100 and counts what it was asked.
#include "ServiceFixture.h"

#include <atomic>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <thread>

namespace pxn::test {

inline const QString kLanResolver = QStringLiteral("192.0.2.53");
inline const QString kLanAnswer = QStringLiteral("192.0.2.100");

// A DNS answer to query with one A record of address; empty when query is no question.
inline QByteArray dnsAnswer(const QByteArray& query, const char* address)
{
    qsizetype end = 12;
    while (end < query.size() && query[end] != 0)
        end += quint8(query[end]) + 1;
    end += 5;
    if (query.size() < 12 || end > query.size())
        return {};
    QByteArray out = query.left(end);
    out[2] = char(0x81);
    out[3] = char(0x80);
    out[6] = 0;
    out[7] = 1;
    for (int i = 8; i < 12; ++i)
        out[i] = 0;
    out += QByteArray::fromHex("c00c00010001 0000003c 0004");
    in_addr a{};
    ::inet_pton(AF_INET, address, &a);
    out += QByteArray(reinterpret_cast<const char*>(&a), 4);
    return out;
}

class LanSide
{
public:
    LanSide() : m_name(QStringLiteral("pxnlan%1").arg(::getpid()))
    {
        ip(QStringLiteral("netns add ") + m_name);
        ip(QStringLiteral("link set veth1 netns ") + m_name);
        for (const QString& words :
             {QStringLiteral("link set lo up"), QStringLiteral("addr add 192.0.2.254/24 dev veth1"),
              QStringLiteral("addr add 192.0.2.53/24 dev veth1"),
              QStringLiteral("link set veth1 up")})
            inLan(words);
        // the resolver's socket is made in the LAN's namespace and served from here
        std::thread([this] {
            const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + m_name);
            const int ns = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0)
                m_resolverFd = udpSocket(kLanResolver, 53);
            if (ns >= 0)
                ::close(ns);
        }).join();
        if (m_resolverFd >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~LanSide()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        if (m_resolverFd >= 0)
            ::close(m_resolverFd);
        ::close(m_stopFd);
        // the pair goes with its end here, whatever still holds the namespace
        inLan(QStringLiteral("link del veth1"));
        ip(QStringLiteral("netns del ") + m_name);
    }
    LanSide(const LanSide&) = delete;
    LanSide& operator=(const LanSide&) = delete;

    bool ready() const { return m_resolverFd >= 0; }
    int queries() const { return m_queries; }
    QString inLan(const QString& words) const
    {
        return ip(QStringLiteral("netns exec ") + m_name + QStringLiteral(" ip ") + words);
    }

    // A socket made in the LAN's namespace, bound to host and port, listening when a stream.
    int lanSocket(int type, const QString& host, quint16 port) const
    {
        int fd = -1;
        std::thread([&] {
            const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + m_name);
            const int ns = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                return;
            ::close(ns);
            const auto [address, length] = socketAddress(host, port);
            fd = ::socket(address.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
                (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
                ::close(fd);
                fd = -1;
            }
        }).join();
        return fd;
    }

    // host may be IPv6 and carry a scope ("fe80::1%veth0").
    static std::pair<sockaddr_storage, socklen_t> socketAddress(const QString& host, quint16 port)
    {
        sockaddr_storage out{};
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.toLatin1().constData(), QByteArray::number(port).constData(), &hints,
                          &found) != 0)
            return {out, 0};
        std::memcpy(&out, found->ai_addr, found->ai_addrlen);
        const socklen_t length = found->ai_addrlen;
        ::freeaddrinfo(found);
        return {out, length};
    }

    // A UDP socket bound to that address and port (its answers come from there: a
    // resolver's from another address are not taken).
    static int udpSocket(const QString& host, quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    void serve()
    {
        for (;;) {
            pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_resolverFd, POLLIN, 0}};
            if (::poll(fds, 2, 5000) < 0 || fds[0].revents != 0)
                return;
            if (fds[1].revents == 0)
                continue;
            char buffer[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_resolverFd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            ++m_queries;
            const QByteArray answer =
                dnsAnswer(QByteArray(buffer, n), kLanAnswer.toLatin1().constData());
            ::sendto(m_resolverFd, answer.constData(), std::size_t(answer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    QString m_name;
    int m_resolverFd = -1;
    int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<int> m_queries{0};
    std::thread m_thread;
};

// Whether a datagram or a connection came to a LAN socket within ms (a connection is
// taken and closed, datagrams are read).
inline bool arrived(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    char buffer[64];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(c);
    return true;
}

// One datagram and one connection attempt from the test's namespace (as root): true
// when both arrived at the LAN's sockets for them, false when neither did.
inline std::optional<bool> reaches(const QString& host, quint16 port, int udpFd, int tcpFd)
{
    const auto [to, length] = LanSide::socketAddress(host, port);
    const int udp = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(udp, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), length);
    ::close(udp);
    const int tcp = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(tcp, reinterpret_cast<const sockaddr*>(&to), length);
    const bool datagram = arrived(udpFd, 400);
    const bool connection = tcpFd < 0 ? datagram : arrived(tcpFd, 400);
    ::close(tcp);
    if (datagram != connection)
        return std::nullopt;
    return datagram;
}

// The address a lookup of the name gives through the machine's resolver file.
inline QString lookUp(const QString& name)
{
    return run(QStringLiteral("getent"), {QStringLiteral("ahostsv4"), name})
        .section(u' ', 0, 0, QString::SectionSkipEmpty);
}

} // namespace pxn::test
