/*
 * Turns a LeakGuardState into nftables script text, and keeps the record of a holding kill switch
 * on disk. leakGuardRules chooses between three scripts: plain removal, the IPv6 guard, or the
 * full block. The building functions only return text, so the caller has to run it. The record
 * holds the user, part of the settings and the servers; tunnels and DNS servers are not in it, so
 * after loadLeakGuard they are empty until the caller fills them in.
 */
#include "dial-service/LeakGuard.h"

#include <QFile>
#include <QSaveFile>

namespace pxn::dial {

namespace {

const QByteArray kTable = "inet pxn_dial_service";

// An empty list would give a set with no elements, so callers check for that first. Interface
// names need quoted, addresses do not: ppp0 and ppp1 become { "ppp0", "ppp1" }.
QByteArray set(const QStringList& items, bool quoted = false)
{
    QByteArray out = "{ ";
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QByteArray item = items[i].toLatin1();
        out += (i ? ", " : "") + (quoted ? '"' + item + '"' : item);
    }
    return out + " }";
}

// Neighbour discovery and router discovery: what keeps the links' own IPv6 working.
const QByteArray kNeighbourDiscovery =
    "icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, "
    "nd-neighbor-advert, nd-redirect } accept\n";

// Needs at least one tunnel, which leakGuardRules ensures before it comes here. Only IPv6 is
// matched, so IPv4 falls through to the chain's accept policy.
QByteArray ipv6Guard(const LeakGuardState& s)
{
    // link-local and link-scope multicast stay on their link; the rest only through a tunnel
    QByteArray out = "    meta nfproto ipv6 ip6 daddr { fe80::/10, ff02::/16 } accept\n";
    out += "    meta nfproto ipv6 oifname " + set(s.tunnels, true) + " accept\n";
    out += "    meta nfproto ipv6 drop\n";
    return out;
}

// The first verdict that matches ends the chain, so the order is the policy: DNS is cut down
// before any accept, the exceptions follow, and the last line drops the rest. Moving an accept
// above the DNS rules would let lookups out to any server it covers.
QByteArray killSwitch(const LeakGuardState& s)
{
    const QByteArray uid = QByteArray::number(s.uid);
    QByteArray out;
    // DNS only to the link's servers, through the link; never to the LAN's resolver
    if (s.dnsServers.isEmpty())
        out += "    meta l4proto { tcp, udp } th dport 53 drop\n";
    else
        out += "    meta l4proto { tcp, udp } th dport 53 ip daddr != " + set(s.dnsServers) +
               " drop\n    meta nfproto ipv6 meta l4proto { tcp, udp } th dport 53 drop\n";
    if (!s.tunnels.isEmpty())
        out += "    oifname " + set(s.tunnels, true) + " accept\n";
    // DHCP and DHCPv6 requests, so the link below the tunnel can still get and renew its address
    // while everything else is blocked.
    out += "    udp sport 68 udp dport 67 accept\n";
    out += "    udp sport 546 udp dport 547 accept\n";
    out += "    " + kNeighbourDiscovery;
    if (!s.servers.isEmpty()) {
        const QByteArray servers = set(s.servers);
        // Only root's sockets reach the VPN servers, and only for the tunnel protocols; without
        // these lines a redial could not get through the block.
        out += "    meta skuid 0 ip daddr " + servers + " tcp dport 1723 accept\n";
        out += "    meta skuid 0 ip daddr " + servers + " ip protocol gre accept\n";
        out += "    meta skuid 0 ip daddr " + servers + " udp dport 1701 accept\n";
    }
    // Tied to the user's uid, so other users' sockets gain nothing. Port 53 to these addresses was
    // already judged by the DNS rules above.
    if (!s.settings.allowed.isEmpty())
        out += "    meta skuid " + uid + " ip daddr " + set(s.settings.allowed) + " accept\n";
    if (s.settings.allowLan) {
        out += "    ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } "
               "accept\n";
        out += "    ip6 daddr { fe80::/10, fc00::/7 } accept\n";
    }
    out += "    drop\n";
    return out;
}

} // namespace

QByteArray leakGuardRemoval()
{
    // made first, so the deletion never fails for a table that is not there
    return "add table " + kTable + "\ndelete table " + kTable + '\n';
}

// The kill switch takes precedence: while blocking, allowIpv6 plays no part. With blocking off,
// one tunnel and allowIpv6 false, both chains get the IPv6 guard; with no tunnel or allowIpv6
// true, only the removal is returned.
QByteArray leakGuardRules(const LeakGuardState& s)
{
    const bool guardIpv6 = !s.tunnels.isEmpty() && !s.settings.allowIpv6;
    if (!s.blocking && !guardIpv6)
        return leakGuardRemoval();
    QByteArray out = leakGuardRemoval() + "table " + kTable + " {\n";
    out += "  chain output {\n    type filter hook output priority 0; policy accept;\n";
    out += "    oifname \"lo\" accept\n";
    out += s.blocking ? killSwitch(s) : ipv6Guard(s);
    out += "  }\n";
    // what this machine routes for others (containers, a shared connection) alike
    out += "  chain forward {\n    type filter hook forward priority 0; policy accept;\n";
    // Forwarded packets get just the tunnels: the exceptions for root, the user and the LAN belong
    // to the output chain.
    if (s.blocking) {
        if (!s.tunnels.isEmpty())
            out += "    oifname " + set(s.tunnels, true) + " accept\n";
        out += "    drop\n";
    } else {
        out += ipv6Guard(s);
    }
    out += "  }\n}\n";
    return out;
}

// The file's presence is itself the record that the switch holds, so a state that is not blocking
// deletes it. On a failed or short write commit() is not reached, and QSaveFile leaves the
// previous file as it was.
void saveLeakGuard(const QString& path, const LeakGuardState& s)
{
    if (!s.blocking) {
        QFile::remove(path);
        return;
    }
    QByteArray text = "uid " + QByteArray::number(s.uid) + '\n';
    text += "lan " + QByteArray(s.settings.allowLan ? "1" : "0") + '\n';
    text += "keep " + QByteArray(s.settings.keepWhenGone ? "1" : "0") + '\n';
    for (const QString& a : s.settings.allowed)
        text += "allowed " + a.toLatin1() + '\n';
    for (const QString& a : s.servers)
        text += "server " + a.toLatin1() + '\n';
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

std::optional<LeakGuardState> loadLeakGuard(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    LeakGuardState s;
    s.blocking = true;
    s.settings.killSwitch = true;
    bool haveUid = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // Also skips the empty piece after the final newline.
        if (words.size() != 2)
            continue;
        const QByteArray& value = words[1];
        bool ok = false;
        if (words[0] == "uid") {
            s.uid = uid_t(value.toUInt(&ok));
            haveUid = ok;
        } else if (words[0] == "lan") {
            s.settings.allowLan = value == "1";
        } else if (words[0] == "keep") {
            s.settings.keepWhenGone = value == "1";
        } else if (words[0] == "allowed" || words[0] == "server") {
            // the file is root's own; still, only what would have passed the wire's check
            const QStringList parts = QString::fromLatin1(value).split(u'.');
            // Each part must read back as the same text: "10" passes, while "010" (read as 10),
            // "256" and an empty part do not.
            bool canonical = parts.size() == 4;
            for (const QString& p : parts)
                canonical =
                    canonical && p.toUInt(&ok) <= 255 && ok && QString::number(p.toUInt()) == p;
            if (canonical)
                (words[0] == "allowed" ? s.settings.allowed : s.servers)
                    << QString::fromLatin1(value);
        }
    }
    // Without a readable uid the state would keep the default 0 and apply the user's exceptions to
    // root.
    if (!haveUid)
        return std::nullopt;
    return s;
}

} // namespace pxn::dial
