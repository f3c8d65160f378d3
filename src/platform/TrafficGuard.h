#pragma once

#include <QString>
#include <QStringList>

namespace pxn {

// What the dialling user asks of the guard that keeps traffic in the tunnel.
struct TrafficGuardSettings
{
    // From the first dial until the user's disconnect, everything outside the
    // tunnel is dropped but for the allowances below.
    bool killSwitch = false;
    bool allowIpv6 = false;    // global IPv6 beside the (IPv4) tunnel
    bool allowLan = false;     // the private ranges, DNS excepted, while blocked
    bool keepWhenGone = false; // the block outlives the client
    // IPv4 addresses the user's own programs may still reach while blocked:
    // the back-end nodes and the lines' latency probes.
    QStringList allowed;

    friend bool operator==(const TrafficGuardSettings&, const TrafficGuardSettings&) = default;
};

// The guard of the machine's traffic, kept by whoever dials. Called on the
// user-interface thread; a call may wait for the dial service's answer.
class TrafficGuard
{
public:
    virtual ~TrafficGuard() = default;

    // False with the reason where the guard cannot work at all (no nftables in
    // the kernel, a service built without it); known once it has refused.
    virtual bool available(QString* why) const = 0;
    // Hands the settings over; each request replaces the last. A kill switch
    // turned off is the user's disconnect: the block goes at once. False with
    // the reason when it was refused; nothing changed then.
    virtual bool apply(const TrafficGuardSettings& settings, QString* why) = 0;
};

} // namespace pxn
