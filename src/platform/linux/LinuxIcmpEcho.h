#pragma once

#include "platform/IcmpEcho.h"

#include <cstdint>

namespace pxn {

// ICMP echo over a socket of its own per request; names are looked up by an asynchronous
// resolver, so that the lookup keeps to the request's time-out and can be cancelled. The round trip
// runs from just before the send to the kernel's receive stamp of the reply, so thread scheduling
// does not add to it.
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

    // nameServers, as "address:port" separated by commas, replaces the system's name servers;
    // the hosts file is read either way.
    explicit LinuxIcmpEcho(SocketKind kind = SocketKind::Automatic, QString nameServers = {});
    ~LinuxIcmpEcho() override;
    LinuxIcmpEcho(const LinuxIcmpEcho&) = delete;
    LinuxIcmpEcho& operator=(const LinuxIcmpEcho&) = delete;

    HostAddress resolve(const QString& host, int timeoutMs,
                        const EchoCancel* cancel = nullptr) override;
    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                    const EchoCancel* cancel = nullptr) override;

private:
    HostAddress resolveBy(const QString& host, int64_t deadlineNs, const EchoCancel* cancel);

    SocketKind m_kind;
    QString m_nameServers;
    int m_stampKeeper = -1;
};

} // namespace pxn
