#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace pxn::dial {

// What the dialling user asked of the guard ("leak-guard").
struct LeakGuardSettings
{
    bool killSwitch = false;
    bool allowIpv6 = false;    // global IPv6 beside the tunnel
    bool allowLan = false;     // the private ranges, DNS excepted, under the kill switch
    bool keepWhenGone = false; // the block outlives the client's grace period
    // the back-end nodes and the lines' latency probes, for the user's own sockets
    QStringList allowed;
};

// Everything the rules depend on.
struct LeakGuardState
{
    uid_t uid = 0;
    LeakGuardSettings settings;
    bool blocking = false;  // the kill switch holds (from the first dial to the disconnect)
    QStringList tunnels;    // interfaces of up links
    QStringList dnsServers; // where DNS may go under the kill switch
    QStringList servers;    // the VPN servers, reached by root's sockets (pptp, GRE, xl2tpd)
};

// The service's own nftables table for a state: a script that replaces it whole in
// one transaction, or removes it when there is nothing to hold. Every word in it
// was checked (canonical addresses, plain interface names) before it got here.
QByteArray leakGuardRules(const LeakGuardState& state);
QByteArray leakGuardRemoval();

// The kill switch's record in the service's state folder, so a start after a crash
// blocks again before anything else runs; nullopt when the switch was not holding.
void saveLeakGuard(const QString& path, const LeakGuardState& state);
std::optional<LeakGuardState> loadLeakGuard(const QString& path);

} // namespace pxn::dial
