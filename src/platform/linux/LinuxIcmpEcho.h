#pragma once

#include "platform/IcmpEcho.h"

namespace pxn {

// ICMP echo over a socket of its own per request. The round trip runs from just before the send
// to the kernel's receive stamp of the reply, so thread scheduling does not add to it.
class LinuxIcmpEcho final : public IcmpEcho
{
public:
    enum class SocketKind
    {
        // A datagram socket where net.ipv4.ping_group_range admits our group, else a raw socket.
        Automatic,
        Datagram,
        Raw,
    };

    explicit LinuxIcmpEcho(SocketKind kind = SocketKind::Automatic);
    ~LinuxIcmpEcho() override;
    LinuxIcmpEcho(const LinuxIcmpEcho&) = delete;
    LinuxIcmpEcho& operator=(const LinuxIcmpEcho&) = delete;

    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs) override;

private:
    SocketKind m_kind;
    int m_stampKeeper = -1;
};

} // namespace pxn
