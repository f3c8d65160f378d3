/*
 * Reads and changes IPv4 routes in the kernel's main table over rtnetlink, one request and one
 * answer per call. A request is built in a fixed struct, attributes are appended to it, and
 * exchange() opens a socket for it, sends it and turns the answer into an errno value. lookup()
 * fills a HostRoute from the kernel's reply; the adding and removing methods send such a value
 * back as a route. A default route can thus be read with currentDefault(), kept, and put back
 * later with restoreAsDefault().
 */
#include "dial-service/HostRoute.h"

#include "platform/linux/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pxn::dial {

namespace {

// The payload after a netlink header, without the C macro's casts.
template <typename T> const T* payloadOf(const nlmsghdr* header)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
}

struct Request
{
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
};

// Appends one attribute at the aligned end of the message and moves nlmsg_len past it, so the
// header's length must be set first. An address takes 4 bytes of header and 4 of data: a 28-byte
// message grows to 36. Nothing checks the room; the largest request here has three such
// attributes, 24 of the 64 bytes.
void addAttribute(Request& r, unsigned short type, const void* data, unsigned short size)
{
    auto* a =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&r) + NLMSG_ALIGN(r.header.nlmsg_len));
    a->rta_type = type;
    a->rta_len = RTA_LENGTH(size);
    std::memcpy(RTA_DATA(a), data, size);
    r.header.nlmsg_len = NLMSG_ALIGN(r.header.nlmsg_len) + RTA_ALIGN(a->rta_len);
}

Request request(unsigned short type, unsigned short flags, in_addr destination,
                unsigned char prefixLength = 32)
{
    Request r{};
    r.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    r.header.nlmsg_type = type;
    r.header.nlmsg_flags = NLM_F_REQUEST | flags;
    r.header.nlmsg_seq = 1;
    r.route.rtm_family = AF_INET;
    r.route.rtm_dst_len = prefixLength;
    r.route.rtm_table = RT_TABLE_MAIN;
    // A prefix length of 0 carries no destination attribute, which is how rtnetlink expresses a
    // default route.
    if (prefixLength > 0)
        addAttribute(r, RTA_DST, &destination, sizeof destination);
    return r;
}

// Sends r and reads the answer into buffer; the kernel's error number (0 for none).
int exchange(Request& r, char* buffer, std::size_t size, ssize_t* received)
{
    const FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return errno;
    // Bounds the wait for an answer to two seconds; recv then fails and its errno goes to the
    // caller.
    timeval timeout{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::send(fd.get(), &r, r.header.nlmsg_len, 0) < 0)
        return errno;
    *received = ::recv(fd.get(), buffer, size, 0);
    if (*received < 0)
        return errno;
    const auto* answer = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(answer, std::size_t(*received)))
        return EPROTO;
    // An acknowledgement is also an NLMSG_ERROR, with error 0. Failures come as negative errno
    // values, hence the sign change.
    if (answer->nlmsg_type == NLMSG_ERROR)
        return -payloadOf<nlmsgerr>(answer)->error;
    return 0;
}

QString address(in_addr a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

QString HostRoute::text() const
{
    return QStringLiteral("%1 via %2 interface %3")
        .arg(address(destination), address(gateway))
        .arg(interfaceIndex);
}

std::optional<HostRoute> HostRoute::lookup(in_addr destination, QString* why, bool tableEntry)
{
    Request r = request(RTM_GETROUTE, 0, destination);
    // Asks for the table entry that matched instead of the route resolved for this one address, so
    // that the protocol read below is the entry's own.
    if (tableEntry)
        r.route.rtm_flags = RTM_F_FIB_MATCH;
    alignas(nlmsghdr) char buffer[4096];
    ssize_t received = 0;
    if (const int error = exchange(r, buffer, sizeof buffer, &received); error != 0) {
        *why = systemError(QStringLiteral("no route to %1").arg(address(destination)), error);
        return std::nullopt;
    }
    const auto* answer = reinterpret_cast<const nlmsghdr*>(buffer);
    const auto* route = payloadOf<rtmsg>(answer);
    HostRoute found;
    found.destination = destination;
    if (tableEntry)
        found.protocol = route->rtm_protocol;
    int length = int(RTM_PAYLOAD(answer));
    // A route without a gateway, such as one to a directly attached network, has no RTA_GATEWAY;
    // the field then keeps its initial value.
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) == sizeof(in_addr))
            std::memcpy(&found.gateway, RTA_DATA(a), sizeof(in_addr));
        else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) == sizeof(int))
            std::memcpy(&found.interfaceIndex, RTA_DATA(a), sizeof(int));
    }
    return found;
}

std::optional<HostRoute> HostRoute::currentDefault()
{
    // a lookup only, for an address of a documentation network: nothing is sent
    in_addr somewhere{};
    ::inet_pton(AF_INET, "198.51.100.1", &somewhere);
    QString why;
    // The result carries the probe address as its destination, which restoreAsDefault() clears.
    // The reason for a failure is dropped: callers see only an empty result.
    return lookup(somewhere, &why, true);
}

bool HostRoute::restoreAsDefault(QString* why) const
{
    HostRoute defaultRoute = *this;
    defaultRoute.destination = {};
    return defaultRoute.addPrefix(0, why);
}

// When this returns false with *existed true, the kernel already had a conflicting route and this
// call added nothing.
bool HostRoute::add(bool* existed, QString* why) const
{
    const bool added = addPrefix(32, why);
    *existed = !added && m_lastError == EEXIST;
    return added;
}

bool HostRoute::addPrefix(unsigned char prefixLength, QString* why) const
{
    // NLM_F_EXCL makes an existing route fail with EEXIST instead of being replaced, which add()
    // relies on. Without NLM_F_ACK a success would bring no answer and exchange() would run into
    // its timeout.
    Request r =
        request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK, destination, prefixLength);
    r.route.rtm_protocol = static_cast<unsigned char>(protocol);
    r.route.rtm_scope = RT_SCOPE_UNIVERSE;
    r.route.rtm_type = RTN_UNICAST;
    addAttribute(r, RTA_GATEWAY, &gateway, sizeof gateway);
    addAttribute(r, RTA_OIF, &interfaceIndex, sizeof interfaceIndex);
    alignas(nlmsghdr) char buffer[1024];
    ssize_t received = 0;
    const int error = exchange(r, buffer, sizeof buffer, &received);
    m_lastError = error;
    if (error != 0)
        *why = systemError(QStringLiteral("adding the route %1/%2").arg(text()).arg(prefixLength),
                           error);
    return error == 0;
}

bool HostRoute::remove(QString* why) const
{
    Request r = request(RTM_DELROUTE, NLM_F_ACK, destination);
    // RT_SCOPE_NOWHERE matches a route of any scope when deleting; the protocol, left at 0, is not
    // compared either. Destination, gateway and interface select the route.
    r.route.rtm_scope = RT_SCOPE_NOWHERE;
    addAttribute(r, RTA_GATEWAY, &gateway, sizeof gateway);
    addAttribute(r, RTA_OIF, &interfaceIndex, sizeof interfaceIndex);
    alignas(nlmsghdr) char buffer[1024];
    ssize_t received = 0;
    const int error = exchange(r, buffer, sizeof buffer, &received);
    // ESRCH means the route is already gone, for instance with its interface, so removing it twice
    // still succeeds.
    if (error != 0 && error != ESRCH) {
        *why = systemError(QStringLiteral("deleting the route %1").arg(text()), error);
        return false;
    }
    return true;
}

} // namespace pxn::dial
