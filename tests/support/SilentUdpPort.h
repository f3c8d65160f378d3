#pragma once

#include <QString>

namespace pxn::test {

// A UDP port on 127.0.0.1 that takes datagrams and never answers: a name server that is dead
// without being unreachable.
class SilentUdpPort
{
public:
    SilentUdpPort();
    ~SilentUdpPort();
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;

    int port() const { return m_port; }
    QString node() const; // "127.0.0.1:port"

private:
    int m_fd = -1;
    int m_port = -1;
};

} // namespace pxn::test
