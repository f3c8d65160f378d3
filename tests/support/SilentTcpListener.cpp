/*
 * Provides loopback TCP endpoints that listen but never call accept, on Winsock or BSD sockets.
 * The constructor binds and listens; for NeverAccepts it then connects to itself until a connect
 * no longer completes in 200 ms. Those client sockets stay open in m_queued, which keeps the queue
 * full until the destructor closes them. The same helpers serve the static probes for a reachable
 * and a closed port.
 */
#include "support/SilentTcpListener.h"

#include <cerrno>
#include <stdexcept>
#include <type_traits>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pxn::test {

namespace {

// The few calls in which Winsock and BSD sockets differ.
using Fd = SilentTcpListener::Socket;
#ifdef _WIN32
// The header spells the type out without including winsock2.h; the build stops here if the two
// ever differ.
static_assert(std::is_same_v<Fd, SOCKET>);
constexpr Fd kNoSocket = INVALID_SOCKET;
using socklen_t = int;

Fd openTcp(bool nonBlocking)
{
    // The static runs WSAStartup once per process and remembers a failure, so later opens fail as
    // well.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return kNoSocket;
    const Fd fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long on = nonBlocking ? 1 : 0;
    if (fd != kNoSocket)
        ::ioctlsocket(fd, FIONBIO, &on);
    return fd;
}
void closeFd(Fd fd)
{
    ::closesocket(fd);
}
// Ask straight after connect, before another socket call can replace the error code.
bool connectPending()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
int pollFd(WSAPOLLFD* pfd, int waitMs)
{
    return ::WSAPoll(pfd, 1, waitMs);
}
using PollFd = WSAPOLLFD;
#else
constexpr Fd kNoSocket = -1;

Fd openTcp(bool nonBlocking)
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}
void closeFd(Fd fd)
{
    ::close(fd);
}
bool connectPending()
{
    return errno == EINPROGRESS;
}
int pollFd(pollfd* pfd, int waitMs)
{
    return ::poll(pfd, 1, waitMs);
}
using PollFd = pollfd;
#endif

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Binds a fresh socket to 127.0.0.1 on a kernel-chosen port; returns the fd
// and stores the port.
Fd bindLoopback(int& port)
{
    const Fd fd = openTcp(false);
    if (fd == kNoSocket)
        throw std::runtime_error("socket() failed");
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    // bind leaves addr as it was, with port 0, so getsockname has to fetch the port the kernel
    // chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closeFd(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Starts a non-blocking connect and waits up to waitMs for it; returns the fd
// when the handshake completed, otherwise closes it and returns kNoSocket.
Fd connectWithin(int port, int waitMs)
{
    const Fd fd = openTcp(true);
    if (fd == kNoSocket)
        return kNoSocket;
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (connectPending()) {
        PollFd pfd{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // A refused connect also ends the poll, so writability alone proves nothing; SO_ERROR must
        // be 0 too. A time-out makes the poll return 0.
        if (pollFd(&pfd, waitMs) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
            error == 0)
            return fd;
    }
    closeFd(fd);
    return kNoSocket;
}

} // namespace

SilentTcpListener::SilentTcpListener(Mode mode)
{
    m_listenFd = bindLoopback(m_port);
    // A backlog of 0 keeps the queue so short that a few fillers are enough.
    const int backlog = mode == Mode::NeverAccepts ? 0 : 16;
    if (::listen(m_listenFd, backlog) != 0) {
        closeFd(m_listenFd);
        throw std::runtime_error("listen() failed");
    }
    if (mode == Mode::NeverAccepts) {
        // Fill the queue with connections nobody accepts; once a connect no
        // longer completes, later SYNs are dropped.
        constexpr int kMaxFillers = 8;
        // If the third connect stays pending, connectWithin closes it and two sockets remain in
        // m_queued.
        for (int i = 0; i < kMaxFillers; ++i) {
            const Fd fd = connectWithin(m_port, 200);
            if (fd == kNoSocket)
                return;
            m_queued.push_back(fd);
        }
        // The destructor does not run for a constructor that throws, so the sockets are closed by
        // hand.
        for (const Fd fd : m_queued)
            closeFd(fd);
        closeFd(m_listenFd);
        throw std::runtime_error("accept queue did not fill");
    }
}

SilentTcpListener::~SilentTcpListener()
{
    for (const Fd fd : m_queued)
        closeFd(fd);
    closeFd(m_listenFd);
}

QString SilentTcpListener::node() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool SilentTcpListener::connectCompletes(int port, int waitMs)
{
    const Fd fd = connectWithin(port, waitMs);
    if (fd == kNoSocket)
        return false;
    closeFd(fd);
    return true;
}

int SilentTcpListener::closedPort()
{
    int port = -1;
    // The socket was bound but never listened, and it is closed at once, so connects are refused
    // as long as no other socket takes the number.
    closeFd(bindLoopback(port));
    return port;
}

} // namespace pxn::test
