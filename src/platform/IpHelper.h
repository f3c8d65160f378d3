#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pxn {

// One row of the IPv4 route table: fourteen 32-bit fields in this order.
// Addresses are in network byte order (the first number of the dotted text
// in the lowest byte). A plain value, so it can travel to a privileged helper.
struct RouteRow
{
    quint32 destination = 0;
    quint32 mask = 0;
    quint32 policy = 0;
    quint32 nextHop = 0;
    quint32 interfaceIndex = 0;
    quint32 type = 0;     // 3 direct (on the link), 4 indirect (through a next hop)
    quint32 protocol = 0; // 2 local, 3 set by hand or a program, 4 ICMP, ...
    quint32 age = 0;
    quint32 nextHopAs = 0;
    quint32 metric1 = 0;
    quint32 metric2 = 0;
    quint32 metric3 = 0;
    quint32 metric4 = 0;
    quint32 metric5 = 0;

    friend bool operator==(const RouteRow&, const RouteRow&) = default;
};

namespace RouteType {
inline constexpr quint32 Direct = 3;
inline constexpr quint32 Indirect = 4;
} // namespace RouteType

namespace RouteProtocol {
inline constexpr quint32 Other = 1;
inline constexpr quint32 Local = 2;
inline constexpr quint32 NetManagement = 3;
inline constexpr quint32 Dhcp = 17; // outside the classic numbers: learnt from a lease
} // namespace RouteProtocol

// One row of the neighbour (ARP) table.
struct ArpRow
{
    quint32 interfaceIndex = 0;
    QByteArray physicalAddress; // up to 8 bytes; empty when unknown
    quint32 address = 0;        // network byte order
    quint32 type = 0;           // 1 other, 2 invalid, 3 dynamic, 4 static
};

namespace ArpType {
inline constexpr quint32 Other = 1;
inline constexpr quint32 Invalid = 2;
inline constexpr quint32 Dynamic = 3;
inline constexpr quint32 Static = 4;
} // namespace ArpType

// One network adapter with its IPv4 configuration. Lists hold dotted texts;
// their first entry is the one that matters.
struct AdapterInfo
{
    QString name; // the identifier the DNS settings are kept under
    QString description;
    QString friendlyName;
    QString macAddress; // "AA-BB-CC-DD-EE-FF"
    quint32 index = 0;
    quint32 type = 0;        // 6 Ethernet, 23 PPP, 24 loopback, 131 tunnel, 1 other
    quint32 dhcpEnabled = 0; // 1 when an address came from a lease
    QStringList gateways;
    QStringList dhcpServers;
    QStringList winsServers;
    QStringList dnsServers;
    quint32 operStatus = 0; // 1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present,
                            // 7 lower layer down
    QStringList addresses;
    QStringList masks; // one per address
};

// The computer's IPv4 routes, neighbours and adapters. Every call is
// synchronous and may be made from any thread; a backend keeps no state
// between calls. A call that fails returns false and says why in *why (when
// given); a change refused for want of rights names the right it needs
// ("needs CAP_NET_ADMIN"). Changes act on the network namespace of the
// calling thread.
class IpHelper
{
public:
    virtual ~IpHelper() = default;

    // The main table's IPv4 routes, sorted by destination (then mask, then
    // metric), so a default route is the first row.
    virtual bool routeTable(QList<RouteRow>* rows, QString* why) = 0;
    // Adds a route from destination, mask, next hop, interface index and
    // metric 1 of the row; the other fields are not used.
    virtual bool createRoute(const RouteRow& row, QString* why) = 0;
    // Deletes the route that destination, mask, next hop, interface index and
    // metric 1 of the row name.
    virtual bool deleteRoute(const RouteRow& row, QString* why) = 0;
    virtual bool arpTable(QList<ArpRow>* rows, QString* why) = 0;
    // The adapters in the system's order; dnsServers may stay empty where the
    // backend does not know them.
    virtual bool adapters(QList<AdapterInfo>* adapters, QString* why) = 0;
};

} // namespace pxn
