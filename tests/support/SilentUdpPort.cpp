/*
 * Binds a loopback UDP socket to a port the kernel picks and never reads from it.
 */
#include "support/SilentUdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pxn::test {

SilentUdpPort::SilentUdpPort()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // While the socket is bound, no port-unreachable reply tells the sender to stop waiting. The
    // port stays -1 if a step fails.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
}

SilentUdpPort::~SilentUdpPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SilentUdpPort::node() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

} // namespace pxn::test
