/*
 * Watches the kernel for network changes and works out which default route the machine uses. A
 * readable event socket leads to drainEvents, which throws the messages away and starts the settle
 * timer; when that fires, evaluate has readDefaultRoute dump links and routes over the second
 * socket and compares the result with m_current. A lost route is held back for a grace period
 * before it is reported, and other changes are emitted at once. The constructor reads the starting
 * route without emitting anything.
 */
#include "platform/linux/NetlinkRouteWatcher.h"

#include <QHash>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pxn {

namespace {

struct LinkInfo
{
    QString name;
    unsigned flags = 0;
};

// A route still in the running while the table is read. metric stays 0 when the kernel sends no
// RTA_PRIORITY, and 0 is the best metric there is.
struct Candidate
{
    DefaultRoute route;
    quint32 metric = 0;
    int family = AF_INET;
};

// Returns a descriptor the caller must close, or -1 with the reason in why, which must not be
// null. The socket does not block: drainEvents relies on that to find the end of the queue, and
// dumpTable to limit its wait.
int openRouteSocket(unsigned groups, QString* why)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        *why = QStringLiteral("netlink socket: ") + QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        *why = QStringLiteral("netlink bind: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

template <typename T> const T* bodyOf(const nlmsghdr* header)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
}

const void* attributeData(const rtattr* attribute)
{
    return reinterpret_cast<const char*>(attribute) + RTA_LENGTH(0);
}

// Cannot wrap below zero for attributes reached through forAttributes, which passes on only those
// at least as long as their header.
size_t attributePayload(const rtattr* attribute)
{
    return attribute->rta_len - RTA_LENGTH(0);
}

bool messageFitsIn(const nlmsghdr* header, long remaining)
{
    return remaining >= long(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           long(header->nlmsg_len) <= remaining;
}

// Every attribute of a message whose fixed part is `fixed` bytes long.
template <typename Visit> void forAttributes(const nlmsghdr* header, size_t fixed, Visit visit)
{
    // For an rtmsg of 12 bytes the attributes start at 16 + 12 = 28. Callers check first that the
    // message holds the fixed part; if no attributes follow, remaining is 0 and nothing is
    // visited.
    const long start = long(NLMSG_LENGTH(fixed));
    long remaining = long(header->nlmsg_len) - long(NLMSG_ALIGN(start));
    auto* attribute =
        reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) + NLMSG_ALIGN(start));
    // remaining is tested before rta_len is read, so the header is known to lie inside the
    // message. The minimum length keeps the step above zero.
    while (remaining >= long(sizeof(rtattr)) && attribute->rta_len >= sizeof(rtattr) &&
           long(attribute->rta_len) <= remaining) {
        visit(attribute);
        const long step = long(RTA_ALIGN(attribute->rta_len));
        remaining -= step;
        attribute =
            reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(attribute) + step);
    }
}

// Gives an empty string when the data is shorter than an address of that family; readDefaultRoute
// treats an empty gateway as no gateway.
QString addressText(int family, const rtattr* attribute)
{
    char text[INET6_ADDRSTRLEN] = {};
    const size_t size = family == AF_INET6 ? 16 : 4;
    if (attributePayload(attribute) < size ||
        !::inet_ntop(family, attributeData(attribute), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// Sends one dump request and hands every answer message to `handle`; false
// when the dump failed.
template <typename Handle> bool dumpTable(int fd, quint32 sequence, quint16 type, Handle handle)
{
    struct
    {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // AF_UNSPEC makes one route dump cover both IPv4 and IPv6.
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;
    std::vector<char> buffer(64 * 1024);
    // a dump of the local tables answers at once; a bounded number of reads
    for (int reads = 0; reads < 1000; ++reads) {
        ssize_t size = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Nothing is queued yet, so wait up to a second for the next block; a timeout fails the
        // whole dump.
        if (size < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 1000) <= 0)
                return false;
            size = ::recv(fd, buffer.data(), buffer.size(), 0);
        }
        if (size <= 0)
            return false;
        long remaining = size;
        // The advance subtracts from remaining before it moves h, because both steps read the
        // length of the message just handled. The continue below goes through the same advance.
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data());
             messageFitsIn(h, remaining); remaining -= long(NLMSG_ALIGN(h->nlmsg_len)),
                   h = reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(h) +
                                                         NLMSG_ALIGN(h->nlmsg_len))) {
            // A dump that was given up may leave answers in the queue. Each call uses a new
            // sequence number, so these leftovers are skipped and not taken for the present table.
            if (h->nlmsg_seq != sequence)
                continue;
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            handle(h);
        }
    }
    return false;
}

} // namespace

// Either both sockets are open or none is: if the second fails, the first is closed again. The
// dump socket joins no groups, so notifications never come between its answers.
std::optional<NetlinkRouteWatcher::Sockets> NetlinkRouteWatcher::openSockets(QString* why)
{
    const unsigned groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                            RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    Sockets sockets;
    sockets.events = openRouteSocket(groups, why);
    if (sockets.events < 0)
        return std::nullopt;
    sockets.dump = openRouteSocket(0, why);
    if (sockets.dump < 0) {
        ::close(sockets.events);
        return std::nullopt;
    }
    return sockets;
}

NetlinkRouteWatcher::NetlinkRouteWatcher(std::optional<Sockets> sockets, QObject* parent)
    : NetworkWatch(parent)
{
    if (!sockets)
        sockets = openSockets(&m_error);
    // Without sockets no notifier or timer is set up, so evaluate is never triggered and both
    // descriptors stay -1 for the destructor.
    if (!sockets)
        return;
    // From here on the watcher owns both descriptors and closes them in its destructor.
    m_events = sockets->events;
    m_dump = sockets->dump;
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &NetlinkRouteWatcher::evaluate);
    m_goneGrace.setSingleShot(true);
    m_goneGrace.setInterval(kGoneGraceMs);
    connect(&m_goneGrace, &QTimer::timeout, this, &NetlinkRouteWatcher::evaluate);
    m_notifier = std::make_unique<QSocketNotifier>(m_events, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NetlinkRouteWatcher::drainEvents);
    // The event socket was subscribed before this read, so a change that happens meanwhile is
    // waiting there and leads to an evaluation once the event loop runs.
    if (const std::optional<DefaultRoute> now = readDefaultRoute())
        m_current = *now;
}

NetlinkRouteWatcher::~NetlinkRouteWatcher()
{
    // The notifier has to go before its descriptor is closed, or it would go on watching a number
    // that is closed or already used for something else.
    m_notifier.reset();
    if (m_events >= 0)
        ::close(m_events);
    if (m_dump >= 0)
        ::close(m_dump);
}

void NetlinkRouteWatcher::drainEvents()
{
    // what changed is read from the table itself once the burst settles; an
    // overrun (ENOBUFS) only means the same
    char buffer[16 * 1024];
    // The bound keeps a steady stream of events from holding the event loop; what is left makes
    // the notifier fire again.
    for (int reads = 0; reads < 256; ++reads) {
        const ssize_t size = ::recv(m_events, buffer, sizeof buffer, 0);
        if (size <= 0 && errno != ENOBUFS)
            break;
    }
    // Each call restarts the timer, so evaluate runs once the events have paused. The interval is
    // given explicitly because evaluate may have set a longer one on the same timer.
    m_settle.start(kSettleMs);
}

// Two results must be kept apart: nullopt means the tables could not be read, while an empty
// DefaultRoute means they were read and hold no usable route. Links are read first because the
// route pass needs their names and flags.
std::optional<DefaultRoute> NetlinkRouteWatcher::readDefaultRoute()
{
    QHash<int, LinkInfo> links;
    const bool linksRead = dumpTable(m_dump, ++m_sequence, RTM_GETLINK, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const auto* info = bodyOf<ifinfomsg>(h);
        LinkInfo link;
        link.flags = info->ifi_flags;
        forAttributes(h, sizeof(ifinfomsg), [&](const rtattr* a) {
            if (a->rta_type == IFLA_IFNAME)
                link.name = QString::fromLocal8Bit(
                    static_cast<const char*>(attributeData(a)),
                    int(strnlen(static_cast<const char*>(attributeData(a)), attributePayload(a))));
        });
        links.insert(info->ifi_index, link);
    });
    if (!linksRead)
        return std::nullopt;

    // the lowest metric wins; IPv4 before IPv6 at equal metric
    const auto better = [](const Candidate& c, const std::optional<Candidate>& than) {
        return !than || c.metric < than->metric ||
               (c.metric == than->metric && c.family == AF_INET && than->family != AF_INET);
    };
    std::optional<Candidate> best;
    // pppd's replacedefaultroute hands the machine's default route to the
    // tunnel for as long as it is up; the machine's way out is then the route
    // that carries the tunnel to its server, through the replaced gateway
    bool tunnelIsDefault = false;
    std::optional<Candidate> underTunnel;
    const bool routesRead = dumpTable(m_dump, ++m_sequence, RTM_GETROUTE, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto* rt = bodyOf<rtmsg>(h);
        if (rt->rtm_type != RTN_UNICAST ||
            (rt->rtm_family != AF_INET && rt->rtm_family != AF_INET6))
            return;
        Candidate c;
        c.family = rt->rtm_family;
        // The header field has eight bits; an RTA_TABLE attribute, when present, overwrites it
        // with the full number.
        quint32 table = rt->rtm_table;
        forAttributes(h, sizeof(rtmsg), [&](const rtattr* a) {
            if (a->rta_type == RTA_OIF && attributePayload(a) >= sizeof(int))
                std::memcpy(&c.route.interfaceIndex, attributeData(a), sizeof(int));
            else if (a->rta_type == RTA_GATEWAY)
                c.route.gateway = addressText(rt->rtm_family, a);
            else if (a->rta_type == RTA_PRIORITY && attributePayload(a) >= sizeof(quint32))
                std::memcpy(&c.metric, attributeData(a), sizeof(quint32));
            else if (a->rta_type == RTA_TABLE && attributePayload(a) >= sizeof(quint32))
                std::memcpy(&table, attributeData(a), sizeof(quint32));
        });
        if (table != RT_TABLE_MAIN || (rt->rtm_flags & RTNH_F_LINKDOWN))
            return;
        // The links come from an earlier dump, so a route may name one that appeared since; it is
        // skipped like a route whose link is down.
        const auto link = links.constFind(c.route.interfaceIndex);
        if (link == links.constEnd() || !(link->flags & IFF_UP))
            return;
        const bool isDefault = rt->rtm_dst_len == 0;
        // Routes on ignored links never become candidates; all that is kept of them is whether one
        // was a default route.
        for (const QString& prefix : std::as_const(m_ignored)) {
            if (link->name.startsWith(prefix)) {
                tunnelIsDefault = tunnelIsDefault || isDefault;
                return;
            }
        }
        c.route.present = true;
        c.route.interfaceName = link->name;
        if (isDefault) {
            if (better(c, best))
                best = c;
        } else if (!c.route.gateway.isEmpty() && better(c, underTunnel)) {
            // Any gateway route that is not a default one may land here, with the best metric
            // winning; it is used only if the tunnel turns out to hold the default route.
            underTunnel = c;
        }
    });
    if (!routesRead)
        return std::nullopt;
    // A default route on an ordinary link wins even when the tunnel's has a lower metric: with
    // ppp0 at 0 and eth0 at 100, the answer is eth0.
    if (best)
        return best->route;
    if (tunnelIsDefault && underTunnel)
        return underTunnel->route;
    return DefaultRoute{};
}

void NetlinkRouteWatcher::evaluate()
{
    const std::optional<DefaultRoute> now = readDefaultRoute();
    // Arming the settle timer with the grace time makes the read run again after 300 ms even if no
    // event comes.
    if (!now) {
        // a failed read changes nothing; the next event reads again
        m_settle.start(kGoneGraceMs);
        return;
    }
    const NetworkChange change = classifyNetworkChange(m_current, *now);
    // The first Gone only starts the grace timer and leaves m_current as it was. Later settle
    // rounds that still find no route do not restart it, so the wait is not extended. When that
    // timer itself calls, sender() is m_goneGrace and the loss is accepted.
    if (change == NetworkChange::Gone && sender() != &m_goneGrace) {
        if (!m_goneGrace.isActive())
            m_goneGrace.start();
        return;
    }
    // Reached when a route is there again or the grace has run out. Since m_current still holds
    // the route from before the gap, the same route coming back compares as no change and nothing
    // is emitted.
    m_goneGrace.stop();
    m_current = *now;
    if (change != NetworkChange::None)
        emit changed(change, m_current);
}

} // namespace pxn
