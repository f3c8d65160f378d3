/*
 * Talks to the kernel over rtnetlink to list and change IPv4 routes and to list neighbours and
 * interfaces. Every operation builds a request in a byte vector and hands it to dump or change,
 * which open a socket for that one exchange, send, and read answers until the kernel ends them.
 * The dumps parse each answer into a row through a callback and collect the rows in a local list,
 * so the caller's list is written only on success. Addresses and masks stay in network byte order
 * throughout and are swapped only to compute or compare.
 */
#include "platform/linux/NetlinkIpHelper.h"

#include "platform/FailReason.h"
#include "platform/linux/SystemError.h"

#include <QMap>
#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pxn {

namespace {

// One recv takes one datagram, and whatever does not fit the buffer is cut off, so this must stay
// larger than the biggest block the kernel packs dump answers into.
constexpr int kReceiveBuffer = 65536;

// The netlink macros cast in the old style; these do the same with named casts.
template <typename T>
const T* payload(const nlmsghdr* header)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
}

// Lengths are rounded up to four bytes, so the last step may take remaining below zero;
// messageFits must be asked before the returned pointer is read.
const nlmsghdr* nextMessage(const nlmsghdr* header, int& remaining)
{
    const auto step = static_cast<int>(NLMSG_ALIGN(header->nlmsg_len));
    remaining -= step;
    return reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(header) + step);
}

// The first test has to come first: it proves that a whole header lies in the buffer before
// nlmsg_len is read from it. The minimum length also guarantees that nextMessage moves forward,
// since a length of zero would loop on the same message.
bool messageFits(const nlmsghdr* header, int remaining)
{
    return remaining >= int(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           int(header->nlmsg_len) <= remaining;
}

// The reason for a refused change, naming the right it lacks.
QString changeError(const QString& what, int error)
{
    if (error == EPERM || error == EACCES)
        return what + QStringLiteral(": needs CAP_NET_ADMIN");
    return systemError(what, error);
}

// One request and its answers at a time: open, then send, then receive. receive matches answers
// against the sequence number that send stored last, so a second send before the first answer is
// read would make the first answer be skipped.
class NetlinkSocket
{
public:
    bool open(QString* why)
    {
        m_fd.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (m_fd.get() < 0)
            return fail(why, systemError(QStringLiteral("netlink socket"), errno));
        // With nl_pid zero the kernel picks a unique address for the socket, and with nl_groups
        // zero no change notifications mix with the answers.
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return fail(why, systemError(QStringLiteral("netlink bind"), errno));
        return true;
    }

    // Fills in the length and sequence number, so the message must already hold all its
    // attributes; one added afterwards would lie outside nlmsg_len.
    bool send(std::vector<char>& message, QString* why)
    {
        auto* header = reinterpret_cast<nlmsghdr*>(message.data());
        header->nlmsg_len = static_cast<quint32>(message.size());
        header->nlmsg_seq = ++m_sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd.get(), message.data(), message.size(), 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return fail(why, systemError(QStringLiteral("netlink send"), errno));
        return true;
    }

    // Reads answers to the last request until its end; each message other
    // than the end goes to handle. Returns 0, or the error the kernel gave.
    int receive(const std::function<void(const nlmsghdr*)>& handle, QString* why)
    {
        std::vector<char> buffer(kReceiveBuffer);
        for (;;) {
            // The socket blocks, so a request that draws no answer would hang here. Dumps end with
            // NLMSG_DONE, and changes have to ask for an acknowledgement.
            const ssize_t size = ::recv(m_fd.get(), buffer.data(), buffer.size(), 0);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                fail(why, systemError(QStringLiteral("netlink receive"), errno));
                return errno;
            }
            int remaining = static_cast<int>(size);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data());
                 messageFits(h, remaining); h = nextMessage(h, remaining)) {
                if (h->nlmsg_seq != m_sequence)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return 0;
                // An acknowledgement is also an NLMSG_ERROR message, with error 0. The kernel
                // stores errno values negated, so -EPERM comes back as EPERM and an
                // acknowledgement as 0.
                if (h->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = payload<nlmsgerr>(h);
                    return -error->error;
                }
                if (handle)
                    handle(h);
                // A message without the multi flag is the whole answer. Dump parts carry the flag,
                // so the loop goes on through further datagrams until NLMSG_DONE.
                if (!(h->nlmsg_flags & NLM_F_MULTI))
                    return 0;
            }
        }
    }

private:
    FileDescriptor m_fd;
    quint32 m_sequence = 0;
};

// The vector starts zeroed, so padding and unset header fields are zero. nlmsg_len stays zero
// until NetlinkSocket::send, because addAttribute may still make the message longer.
template <typename Body>
std::vector<char> request(quint16 type, quint16 flags, const Body& body)
{
    std::vector<char> message(NLMSG_SPACE(sizeof(Body)));
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_type = type;
    header->nlmsg_flags = static_cast<quint16>(NLM_F_REQUEST | flags);
    std::memcpy(message.data() + NLMSG_HDRLEN, &body, sizeof body);
    return message;
}

// Appends at the next four-byte boundary. rta_len counts the attribute header and data without the
// tail padding, while the vector grows by the padded size: a 4-byte value gives 8 for both, a
// 5-byte one gives 9 and 12. The resize may move the buffer, so pointers into the message taken
// earlier become invalid.
void addAttribute(std::vector<char>& message, quint16 type, const void* data, size_t size)
{
    const size_t offset = NLMSG_ALIGN(message.size());
    message.resize(offset + RTA_SPACE(size));
    auto* attribute = reinterpret_cast<rtattr*>(message.data() + offset);
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(message.data() + offset + RTA_LENGTH(0), data, size);
}

void addU32(std::vector<char>& message, quint16 type, quint32 value)
{
    addAttribute(message, type, &value, sizeof value);
}

// The attributes of a message whose fixed part is Body.
template <typename Body>
QMap<int, QByteArray> attributesOf(const nlmsghdr* header, int bodySize = sizeof(Body))
{
    // Keyed by type, so when a type occurs twice the later one replaces the earlier.
    QMap<int, QByteArray> attributes;
    const char* at = payload<char>(header) + NLMSG_ALIGN(bodySize);
    int remaining = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_SPACE(bodySize));
    while (remaining >= int(sizeof(rtattr))) {
        const auto* a = reinterpret_cast<const rtattr*>(at);
        // A length below the attribute header would stop the walk from advancing, and one beyond
        // remaining would read past the message; either ends the walk and keeps what was read so
        // far.
        if (a->rta_len < sizeof(rtattr) || int(a->rta_len) > remaining)
            break;
        attributes.insert(a->rta_type, QByteArray(at + RTA_LENGTH(0),
                                                  int(a->rta_len) - int(RTA_LENGTH(0))));
        const auto step = static_cast<int>(RTA_ALIGN(a->rta_len));
        at += step;
        remaining -= step;
    }
    return attributes;
}

// Gives 0 for an attribute that is missing or too short. Callers rely on this: a default route
// comes without RTA_DST and so gets destination 0, and a route without RTA_GATEWAY gets next hop
// 0. The bytes are copied because the data need not be aligned for a quint32.
quint32 u32Of(const QMap<int, QByteArray>& attributes, int type)
{
    quint32 value = 0;
    const QByteArray data = attributes.value(type);
    if (data.size() >= int(sizeof value))
        std::memcpy(&value, data.constData(), sizeof value);
    return value;
}

// The result is in network byte order: 24 gives 0xFFFFFF00 before the swap, which is
// 255.255.255.0. Zero is handled apart because shifting a 32-bit value by 32 is undefined.
quint32 maskOf(int prefixLength)
{
    const quint32 host = prefixLength <= 0 ? 0 : ~quint32{0} << (32 - prefixLength);
    return htonl(host);
}

// The prefix length of a contiguous mask; -1 for one with holes.
int prefixOf(quint32 mask)
{
    const quint32 host = ntohl(mask);
    const int length = std::popcount(host);
    return maskOf(length) == mask ? length : -1;
}

bool dump(quint16 type, const std::vector<char>& message, const QString& what,
          const std::function<void(const nlmsghdr*)>& handle, QString* why)
{
    NetlinkSocket socket;
    // send writes the length and sequence number into the header, so it needs a copy it may
    // change.
    std::vector<char> copy = message;
    if (!socket.open(why) || !socket.send(copy, why))
        return false;
    Q_UNUSED(type)
    const int error = socket.receive(handle, why);
    if (error != 0)
        return fail(why, systemError(what, error));
    return true;
}

// The message must carry NLM_F_ACK: without it the kernel answers only a failure, and receive
// would wait forever after a success. No handler is passed, since the acknowledgement is the only
// answer of interest.
bool change(std::vector<char>& message, const QString& what, QString* why)
{
    NetlinkSocket socket;
    if (!socket.open(why) || !socket.send(message, why))
        return false;
    const int error = socket.receive({}, why);
    if (error != 0)
        return fail(why, changeError(what, error));
    return true;
}

quint32 protocolOf(unsigned char kernelProtocol)
{
    switch (kernelProtocol) {
    case RTPROT_KERNEL:
        return RouteProtocol::Local;
    case RTPROT_DHCP:
        return RouteProtocol::Dhcp;
    case RTPROT_REDIRECT:
        return 4;
    case RTPROT_BOOT:
    case RTPROT_STATIC:
        return RouteProtocol::NetManagement;
    default:
        return RouteProtocol::Other;
    }
}

// Builds the body for both adding and deleting; prefix must already be checked to lie in 0 to 32.
// With a gateway and an interface the message is 28 bytes of header and body plus four attributes
// of 8 bytes, 60 in all.
std::vector<char> routeMessage(quint16 type, quint16 flags, const RouteRow& row, int prefix)
{
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = static_cast<unsigned char>(prefix);
    body.rtm_table = RT_TABLE_MAIN;
    body.rtm_type = RTN_UNICAST;
    if (type == RTM_NEWROUTE) {
        body.rtm_protocol = RTPROT_STATIC;
        // A route through a gateway reaches beyond the link, while one without is for hosts
        // directly on it.
        body.rtm_scope = row.nextHop != 0 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    } else {
        // any origin and scope: the row names the route by its other fields
        body.rtm_protocol = RTPROT_UNSPEC;
        body.rtm_scope = RT_SCOPE_NOWHERE;
    }
    std::vector<char> message = request(type, flags, body);
    addU32(message, RTA_DST, row.destination);
    if (row.nextHop != 0)
        addU32(message, RTA_GATEWAY, row.nextHop);
    // Interface 0 means none was named, so the attribute is left out and the kernel is not tied to
    // an interface.
    if (row.interfaceIndex != 0)
        addU32(message, RTA_OIF, row.interfaceIndex);
    addU32(message, RTA_PRIORITY, row.metric1);
    return message;
}

QString routeText(const RouteRow& row)
{
    char destination[INET_ADDRSTRLEN] = {};
    char mask[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &row.destination, destination, sizeof destination);
    ::inet_ntop(AF_INET, &row.mask, mask, sizeof mask);
    return QStringLiteral("route %1/%2").arg(QString::fromLatin1(destination),
                                              QString::fromLatin1(mask));
}

// Tunnel kinds share one number, among them ARPHRD_NONE, which a tun device without a link-layer
// header reports. Types not listed fall to 1.
quint32 adapterTypeOf(unsigned short arpType)
{
    switch (arpType) {
    case ARPHRD_ETHER:
        return 6;
    case ARPHRD_PPP:
        return 23;
    case ARPHRD_LOOPBACK:
        return 24;
    case ARPHRD_NONE:
    case ARPHRD_TUNNEL:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
        return 131;
    default:
        return 1;
    }
}

// The kernel numbers these states differently, so each is mapped by name. IF_OPER_UNKNOWN lands in
// the default, and adapters passes it when a link reports no state.
quint32 operStatusOf(unsigned char state)
{
    switch (state) {
    case IF_OPER_UP:
        return 1;
    case IF_OPER_DOWN:
        return 2;
    case IF_OPER_TESTING:
        return 3;
    case IF_OPER_DORMANT:
        return 5;
    case IF_OPER_NOTPRESENT:
        return 6;
    case IF_OPER_LOWERLAYERDOWN:
        return 7;
    default:
        return 4;
    }
}

QString dotted(quint32 address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// The cast to quint8 matters where char is signed: byte 0xAB would otherwise be formatted as a
// negative number. The bytes 00 1a ff give 00-1A-FF, and an empty address gives an empty string.
QString macText(const QByteArray& bytes)
{
    QStringList parts;
    for (const char byte : bytes)
        parts << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

} // namespace

bool NetlinkIpHelper::routeTable(QList<RouteRow>* rows, QString* why)
{
    rtmsg body{};
    body.rtm_family = AF_INET;
    QList<RouteRow> found;
    const bool ok = dump(RTM_GETROUTE, request(RTM_GETROUTE, NLM_F_DUMP, body),
                         QStringLiteral("route table"), [&found](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto* route = payload<rtmsg>(h);
        const QMap<int, QByteArray> a = attributesOf<rtmsg>(h);
        // rtm_table has only eight bits, so the full table number in RTA_TABLE takes precedence
        // when it is there.
        const quint32 table = a.contains(RTA_TABLE) ? u32Of(a, RTA_TABLE) : route->rtm_table;
        if (route->rtm_family != AF_INET || table != RT_TABLE_MAIN ||
            route->rtm_type != RTN_UNICAST)
            return;
        RouteRow row;
        row.destination = u32Of(a, RTA_DST);
        row.mask = maskOf(route->rtm_dst_len);
        row.nextHop = u32Of(a, RTA_GATEWAY);
        row.interfaceIndex = u32Of(a, RTA_OIF);
        row.type = row.nextHop != 0 ? RouteType::Indirect : RouteType::Direct;
        row.protocol = protocolOf(route->rtm_protocol);
        row.metric1 = u32Of(a, RTA_PRIORITY);
        found << row;
    }, why);
    if (!ok)
        return false;
    // Sorts by numeric address, hence the swap to host order; on a little-endian machine the raw
    // values would order by the last octet first. Default routes come first, and among equal
    // destinations and masks the lowest metric leads, which also orders the gateways that adapters
    // collects.
    std::stable_sort(found.begin(), found.end(), [](const RouteRow& x, const RouteRow& y) {
        const auto key = [](const RouteRow& r) {
            return std::tuple(ntohl(r.destination), ntohl(r.mask), r.metric1);
        };
        return key(x) < key(y);
    });
    *rows = found;
    return true;
}

bool NetlinkIpHelper::createRoute(const RouteRow& row, QString* why)
{
    const int prefix = prefixOf(row.mask);
    if (prefix < 0)
        return fail(why, routeText(row) + QStringLiteral(": the mask is not contiguous"));
    // NLM_F_CREATE with NLM_F_EXCL makes this a pure add: an existing equal route is reported as
    // an error and not replaced.
    std::vector<char> message =
        routeMessage(RTM_NEWROUTE, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, row, prefix);
    return change(message, QStringLiteral("adding ") + routeText(row), why);
}

bool NetlinkIpHelper::deleteRoute(const RouteRow& row, QString* why)
{
    const int prefix = prefixOf(row.mask);
    if (prefix < 0)
        return fail(why, routeText(row) + QStringLiteral(": the mask is not contiguous"));
    std::vector<char> message = routeMessage(RTM_DELROUTE, NLM_F_ACK, row, prefix);
    return change(message, QStringLiteral("deleting ") + routeText(row), why);
}

bool NetlinkIpHelper::arpTable(QList<ArpRow>* rows, QString* why)
{
    ndmsg body{};
    body.ndm_family = AF_INET;
    QList<ArpRow> found;
    const bool ok = dump(RTM_GETNEIGH, request(RTM_GETNEIGH, NLM_F_DUMP, body),
                         QStringLiteral("neighbour table"), [&found](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWNEIGH)
            return;
        const auto* neighbour = payload<ndmsg>(h);
        if (neighbour->ndm_family != AF_INET)
            return;
        const QMap<int, QByteArray> a = attributesOf<ndmsg>(h);
        ArpRow row;
        row.interfaceIndex = static_cast<quint32>(neighbour->ndm_ifindex);
        row.physicalAddress = a.value(NDA_LLADDR).left(8);
        row.address = u32Of(a, NDA_DST);
        // The state is a set of bits, so the order of the tests decides: an entry that is both
        // permanent and NUD_NOARP counts as Static. Whatever matches none of the tests, such as
        // reachable or stale, is Dynamic.
        const quint16 state = neighbour->ndm_state;
        if (state & NUD_PERMANENT)
            row.type = ArpType::Static;
        else if (state & (NUD_FAILED | NUD_INCOMPLETE))
            row.type = ArpType::Invalid;
        else if (state & NUD_NOARP)
            row.type = ArpType::Other;
        else
            row.type = ArpType::Dynamic;
        found << row;
    }, why);
    if (ok)
        *rows = found;
    return ok;
}

// Joins three dumps by interface index: links first, then addresses, then routes for the gateways.
// They are separate snapshots, so an address or gateway whose link was not in the first one is
// dropped. If any of them fails, the caller's list stays untouched.
bool NetlinkIpHelper::adapters(QList<AdapterInfo>* adapters, QString* why)
{
    QList<AdapterInfo> links;
    ifinfomsg linkBody{};
    linkBody.ifi_family = AF_UNSPEC;
    if (!dump(RTM_GETLINK, request(RTM_GETLINK, NLM_F_DUMP, linkBody), QStringLiteral("links"),
              [&links](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK)
            return;
        const auto* link = payload<ifinfomsg>(h);
        const QMap<int, QByteArray> a = attributesOf<ifinfomsg>(h);
        AdapterInfo adapter;
        // The name arrives with its terminating zero; going through constData stops there and
        // keeps it out of the string. A missing attribute gives an empty string.
        adapter.name = QString::fromUtf8(a.value(IFLA_IFNAME).constData());
        adapter.description = QString::fromUtf8(a.value(IFLA_IFALIAS).constData());
        adapter.friendlyName = adapter.name;
        const QByteArray mac = a.value(IFLA_ADDRESS);
        adapter.macAddress = macText(mac);
        adapter.index = static_cast<quint32>(link->ifi_index);
        adapter.type = adapterTypeOf(link->ifi_type);
        const QByteArray operState = a.value(IFLA_OPERSTATE);
        adapter.operStatus = operStatusOf(operState.isEmpty() ? quint8(IF_OPER_UNKNOWN)
                                                              : quint8(operState.at(0)));
        links << adapter;
    }, why))
        return false;

    ifaddrmsg addressBody{};
    addressBody.ifa_family = AF_INET;
    if (!dump(RTM_GETADDR, request(RTM_GETADDR, NLM_F_DUMP, addressBody),
              QStringLiteral("addresses"), [&links](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWADDR)
            return;
        const auto* address = payload<ifaddrmsg>(h);
        const QMap<int, QByteArray> a = attributesOf<ifaddrmsg>(h);
        for (AdapterInfo& adapter : links) {
            if (adapter.index != address->ifa_index)
                continue;
            // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL the interface's own
            // address, so the local one is preferred.
            const quint32 local =
                a.contains(IFA_LOCAL) ? u32Of(a, IFA_LOCAL) : u32Of(a, IFA_ADDRESS);
            // addresses and masks grow together, so entry i of one belongs to entry i of the
            // other.
            adapter.addresses << dotted(local);
            adapter.masks << dotted(maskOf(address->ifa_prefixlen));
            // ifa_flags holds only the low eight bits; IFA_FLAGS carries the full set when
            // present.
            const quint32 flags =
                a.contains(IFA_FLAGS) ? u32Of(a, IFA_FLAGS) : address->ifa_flags;
            // an address with a lifetime came from a lease
            if (!(flags & IFA_F_PERMANENT))
                adapter.dhcpEnabled = 1;
        }
    }, why))
        return false;

    QList<RouteRow> routes;
    if (!routeTable(&routes, why))
        return false;
    for (const RouteRow& route : routes) {
        // Only default routes with a next hop name a gateway; a default route straight onto a
        // link, as on a tunnel, has none to list.
        if (route.destination != 0 || route.mask != 0 || route.nextHop == 0)
            continue;
        for (AdapterInfo& adapter : links) {
            if (adapter.index == route.interfaceIndex)
                adapter.gateways << dotted(route.nextHop);
        }
    }
    *adapters = links;
    return true;
}

} // namespace pxn
