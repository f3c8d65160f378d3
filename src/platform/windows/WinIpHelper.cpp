/*
 * Reads the IPv4 route table, the neighbour table and the adapter list from the IP Helper, and
 * adds or deletes routes. The three readers share one pattern: fillTable() grows a buffer until
 * the call succeeds, the caller's list is cleared, and the system's rows are converted into the
 * program's own. An empty table is a success with an empty list. Route changes go through the
 * replaceable calls in m_calls, after changeRowOf() has built the row the system expects.
 * Addresses stay in network byte order throughout and are swapped only for sorting.
 */
#include "platform/windows/WinIpHelper.h"

#include "platform/windows/WinError.h"

#include <algorithm>
#include <tuple>
#include <vector>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

namespace pxn {

namespace {

QString dotted(quint32 networkOrder)
{
    IN_ADDR address{};
    address.S_un.S_addr = networkOrder;
    wchar_t text[INET_ADDRSTRLEN] = {};
    InetNtopW(AF_INET, &address, text, INET_ADDRSTRLEN);
    return QString::fromWCharArray(text);
}

// Anything but an IPv4 address, a missing one included, gives an empty string, which adapters()
// takes as the sign to skip the entry.
QString dotted(const SOCKET_ADDRESS& address)
{
    if (!address.lpSockaddr || address.lpSockaddr->sa_family != AF_INET)
        return {};
    return dotted(reinterpret_cast<const sockaddr_in*>(address.lpSockaddr)->sin_addr.S_un.S_addr);
}

QString maskOf(ULONG prefixLength)
{
    ULONG mask = 0;
    ConvertLengthToIpv4Mask(prefixLength, &mask);
    return dotted(quint32(mask));
}

// The table a sized IP Helper call fills, grown until it fits.
template <class Fill> DWORD fillTable(std::vector<BYTE>* buffer, Fill fill)
{
    // Starts at 16 KB and at least doubles on each retry, because a table can grow between two
    // calls. If 20000 bytes are asked for, the next try has 32768. After five tries the last error
    // goes to the caller.
    ULONG size = 16 * 1024;
    DWORD error = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 5; ++attempt) {
        buffer->assign(size, 0);
        error = fill(buffer->data(), &size);
        // Both codes mean "too small": the table calls report the first, GetAdaptersAddresses the
        // second.
        if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_BUFFER_OVERFLOW)
            break;
        size = qMax<ULONG>(size, ULONG(buffer->size()) * 2);
    }
    return error;
}

MIB_IPFORWARDROW forwardRowOf(const RouteRow& row)
{
    MIB_IPFORWARDROW forward{};
    forward.dwForwardDest = row.destination;
    forward.dwForwardMask = row.mask;
    forward.dwForwardPolicy = row.policy;
    forward.dwForwardNextHop = row.nextHop;
    forward.dwForwardIfIndex = row.interfaceIndex;
    forward.dwForwardType = row.type;
    forward.dwForwardProto = row.protocol;
    forward.dwForwardAge = row.age;
    forward.dwForwardNextHopAS = row.nextHopAs;
    forward.dwForwardMetric1 = row.metric1;
    forward.dwForwardMetric2 = row.metric2;
    forward.dwForwardMetric3 = row.metric3;
    forward.dwForwardMetric4 = row.metric4;
    forward.dwForwardMetric5 = row.metric5;
    return forward;
}

// The reverse of forwardRowOf(). The values are matched to RouteRow's fields by position, so a
// change to the order of those fields has to be made here too.
RouteRow routeRowOf(const MIB_IPFORWARDROW& forward)
{
    return {forward.dwForwardDest,    forward.dwForwardMask,    forward.dwForwardPolicy,
            forward.dwForwardNextHop, forward.dwForwardIfIndex, forward.dwForwardType,
            forward.dwForwardProto,   forward.dwForwardAge,     forward.dwForwardNextHopAS,
            forward.dwForwardMetric1, forward.dwForwardMetric2, forward.dwForwardMetric3,
            forward.dwForwardMetric4, forward.dwForwardMetric5};
}

// Destination and mask in numeric order, so 0.0.0.0/0 comes first.
bool routeBefore(const RouteRow& a, const RouteRow& b)
{
    return std::tuple(ntohl(a.destination), ntohl(a.mask), a.metric1) <
           std::tuple(ntohl(b.destination), ntohl(b.mask), b.metric1);
}

// A route the caller names by destination, mask, next hop, interface and
// metric, as the system wants it for a change: a next hop other than 0 goes
// through a gateway; a routing program set it.
MIB_IPFORWARDROW changeRowOf(const RouteRow& row)
{
    // Starts from a fresh row, so whatever type, protocol, age or further metrics the caller's row
    // carries is ignored, as when a row read by routeTable() is passed back to be deleted.
    RouteRow named;
    named.destination = row.destination;
    named.mask = row.mask;
    named.nextHop = row.nextHop;
    named.interfaceIndex = row.interfaceIndex;
    named.metric1 = row.metric1;
    named.type = row.nextHop == 0 ? RouteType::Direct : RouteType::Indirect;
    named.protocol = RouteProtocol::NetManagement;
    // All bits set marks a metric as unused; 0 would be taken as a value.
    named.metric2 = named.metric3 = named.metric4 = named.metric5 = quint32(-1);
    return forwardRowOf(named);
}

} // namespace

WinIpHelper::RouteCalls WinIpHelper::systemRouteCalls()
{
    // Both functions have the same signature, so swapping them would still compile. Each expects
    // row to point to a MIB_IPFORWARDROW, which is what createRoute() and deleteRoute() pass.
    return {[](void* row) -> unsigned long {
                return CreateIpForwardEntry(static_cast<MIB_IPFORWARDROW*>(row));
            },
            [](void* row) -> unsigned long {
                return DeleteIpForwardEntry(static_cast<MIB_IPFORWARDROW*>(row));
            }};
}

WinIpHelper::WinIpHelper(RouteCalls calls) : m_calls(std::move(calls)) {}

bool WinIpHelper::routeTable(QList<RouteRow>* rows, QString* why)
{
    std::vector<BYTE> buffer;
    const DWORD error = fillTable(&buffer, [](BYTE* data, ULONG* size) {
        return GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(data), size, FALSE);
    });
    // Cleared before the error is looked at, so a failed read leaves an empty list and no stale
    // rows.
    rows->clear();
    if (error == ERROR_NO_DATA)
        return true;
    if (error != NO_ERROR) {
        tellWhy(why, QStringLiteral("cannot read the route table: ") + windowsErrorText(error));
        return false;
    }
    const auto* table = reinterpret_cast<const MIB_IPFORWARDTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        rows->append(routeRowOf(table->table[i]));
    // The table was requested unsorted, as the order is made here. The sort is stable, so routes
    // equal in destination, mask and metric keep the system's order.
    std::stable_sort(rows->begin(), rows->end(), routeBefore);
    return true;
}

bool WinIpHelper::createRoute(const RouteRow& row, QString* why)
{
    // A local copy, because the call takes a pointer to a row it may write to; the caller's row
    // stays as it was.
    MIB_IPFORWARDROW forward = changeRowOf(row);
    const DWORD error = m_calls.create(&forward);
    if (error != NO_ERROR) {
        tellWhy(why, QStringLiteral("cannot add the route to %1: ").arg(dotted(row.destination)) +
                         windowsErrorText(error));
        return false;
    }
    return true;
}

bool WinIpHelper::deleteRoute(const RouteRow& row, QString* why)
{
    MIB_IPFORWARDROW forward = changeRowOf(row);
    const DWORD error = m_calls.remove(&forward);
    if (error != NO_ERROR) {
        tellWhy(why,
                QStringLiteral("cannot delete the route to %1: ").arg(dotted(row.destination)) +
                    windowsErrorText(error));
        return false;
    }
    return true;
}

bool WinIpHelper::arpTable(QList<ArpRow>* rows, QString* why)
{
    std::vector<BYTE> buffer;
    const DWORD error = fillTable(&buffer, [](BYTE* data, ULONG* size) {
        return GetIpNetTable(reinterpret_cast<MIB_IPNETTABLE*>(data), size, TRUE);
    });
    rows->clear();
    if (error == ERROR_NO_DATA)
        return true;
    if (error != NO_ERROR) {
        tellWhy(why, QStringLiteral("cannot read the neighbour table: ") + windowsErrorText(error));
        return false;
    }
    const auto* table = reinterpret_cast<const MIB_IPNETTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPNETROW& net = table->table[i];
        ArpRow row;
        row.interfaceIndex = net.dwIndex;
        // bPhysAddr has room for 8 bytes, so a larger reported length is cut to that and the copy
        // stays inside the row. An Ethernet address gives 6 bytes.
        row.physicalAddress = QByteArray(reinterpret_cast<const char*>(net.bPhysAddr),
                                         qsizetype(qMin<DWORD>(net.dwPhysAddrLen, 8)));
        row.address = net.dwAddr;
        row.type = net.dwType;
        rows->append(row);
    }
    return true;
}

bool WinIpHelper::adapters(QList<AdapterInfo>* adapters, QString* why)
{
    std::vector<BYTE> buffer;
    const ULONG flags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_WINS_INFO |
                        GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
    const DWORD error = fillTable(&buffer, [flags](BYTE* data, ULONG* size) {
        return GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(data), size);
    });
    adapters->clear();
    if (error == ERROR_NO_DATA)
        return true;
    if (error != NO_ERROR) {
        tellWhy(why, QStringLiteral("cannot list the adapters: ") + windowsErrorText(error));
        return false;
    }
    // The adapters form a linked list whose nodes, strings and addresses all lie inside buffer, so
    // it must live until the loop ends. The info fields are copies and outlast it.
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        AdapterInfo info;
        info.name = QString::fromLatin1(a->AdapterName);
        info.description = QString::fromWCharArray(a->Description);
        info.friendlyName = QString::fromWCharArray(a->FriendlyName);
        QStringList mac;
        // Two hex digits per byte with a leading zero: the bytes 0, 26 and 43 become "00-1A-2B".
        // An adapter without a physical address gets an empty string.
        for (ULONG i = 0; i < a->PhysicalAddressLength; ++i)
            mac.append(QStringLiteral("%1").arg(a->PhysicalAddress[i], 2, 16, QLatin1Char('0')));
        info.macAddress = mac.join(QLatin1Char('-')).toUpper();
        info.index = a->IfIndex;
        info.type = a->IfType;
        info.dhcpEnabled = (a->Flags & IP_ADAPTER_DHCP_ENABLED) ? 1 : 0;
        info.operStatus = quint32(a->OperStatus);
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const QString address = dotted(u->Address);
            if (address.isEmpty())
                continue;
            // addresses and masks run in parallel, the mask at an index belonging to the address
            // at the same index, so both are appended or neither.
            info.addresses.append(address);
            info.masks.append(maskOf(u->OnLinkPrefixLength));
        }
        for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
            if (const QString gateway = dotted(g->Address); !gateway.isEmpty())
                info.gateways.append(gateway);
        }
        for (auto* d = a->FirstDnsServerAddress; d; d = d->Next) {
            if (const QString server = dotted(d->Address); !server.isEmpty())
                info.dnsServers.append(server);
        }
        for (auto* w = a->FirstWinsServerAddress; w; w = w->Next) {
            if (const QString server = dotted(w->Address); !server.isEmpty())
                info.winsServers.append(server);
        }
        // The server is listed only while DHCP is switched on for the adapter; otherwise the list
        // stays empty.
        if (info.dhcpEnabled) {
            if (const QString server = dotted(a->Dhcpv4Server); !server.isEmpty())
                info.dhcpServers.append(server);
        }
        adapters->append(info);
    }
    return true;
}

} // namespace pxn
