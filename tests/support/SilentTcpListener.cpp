#include "support/SilentTcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pxn::test {

namespace {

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
int bindLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Starts a non-blocking connect and waits up to waitMs for it; returns the fd
// when the handshake completed, otherwise closes it and returns -1.
int connectWithin(int port, int waitMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (::poll(&pfd, 1, waitMs) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

SilentTcpListener::SilentTcpListener(Mode mode)
{
    m_listenFd = bindLoopback(m_port);
    const int backlog = mode == Mode::NeverAccepts ? 0 : 16;
    if (::listen(m_listenFd, backlog) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("listen() failed");
    }
    if (mode == Mode::NeverAccepts) {
        // Fill the queue with connections nobody accepts; once a connect no
        // longer completes, later SYNs are dropped.
        constexpr int kMaxFillers = 8;
        for (int i = 0; i < kMaxFillers; ++i) {
            const int fd = connectWithin(m_port, 200);
            if (fd < 0)
                return;
            m_queued.push_back(fd);
        }
        for (const int fd : m_queued)
            ::close(fd);
        ::close(m_listenFd);
        throw std::runtime_error("accept queue did not fill");
    }
}

SilentTcpListener::~SilentTcpListener()
{
    for (const int fd : m_queued)
        ::close(fd);
    ::close(m_listenFd);
}

QString SilentTcpListener::node() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool SilentTcpListener::connectCompletes(int port, int waitMs)
{
    const int fd = connectWithin(port, waitMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int SilentTcpListener::closedPort()
{
    int port = -1;
    ::close(bindLoopback(port));
    return port;
}

} // namespace pxn::test
