/*
 * Builds a throwaway Linux network namespace with ip commands and lets test code run inside it.
 * The constructor picks a name and runs the set-up, which stops at its first error; that text
 * becomes the reason the namespace is unavailable, and an empty one means it is ready. The set-up
 * leaves a descriptor of the namespace open, which runInside uses to move a fresh thread in, so
 * the caller's own thread stays in its network. The IpHelper handed out sends its calls through
 * runInside and refers to the namespace object, which must outlive it.
 */
#include "support/RouteNamespace.h"

#include "platform/linux/NetlinkIpHelper.h"
#include "support/IpCommand.h"

#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace pxn::test {

namespace {

// Forwards every call to the netlink backend on a thread inside the namespace.
class InsideIpHelper final : public IpHelper
{
public:
    explicit InsideIpHelper(const RouteNamespace& ns) : m_ns(ns) {}

    bool routeTable(QList<RouteRow>* rows, QString* why) override
    {
        return inside([&](IpHelper& h) { return h.routeTable(rows, why); }, why);
    }
    bool createRoute(const RouteRow& row, QString* why) override
    {
        return inside([&](IpHelper& h) { return h.createRoute(row, why); }, why);
    }
    bool deleteRoute(const RouteRow& row, QString* why) override
    {
        return inside([&](IpHelper& h) { return h.deleteRoute(row, why); }, why);
    }
    bool arpTable(QList<ArpRow>* rows, QString* why) override
    {
        return inside([&](IpHelper& h) { return h.arpTable(rows, why); }, why);
    }
    bool adapters(QList<AdapterInfo>* adapters, QString* why) override
    {
        return inside([&](IpHelper& h) { return h.adapters(adapters, why); }, why);
    }

private:
    bool inside(const std::function<bool(IpHelper&)>& call, QString* why)
    {
        bool result = false;
        // The helper is built after the thread has entered and lives for one call, so the sockets
        // it opens belong to the namespace and not to the host.
        if (!m_ns.runInside([&] {
                NetlinkIpHelper helper;
                result = call(helper);
            })) {
            if (why)
                *why = QStringLiteral("could not enter the test namespace");
            return false;
        }
        return result;
    }

    const RouteNamespace& m_ns;
};

} // namespace

RouteNamespace::RouteNamespace()
{
    // Process id and counter together keep names apart between parallel test programs and between
    // objects of one program: the first in process 4242 is pxn-route-4242-1.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("pxn-route-%1-%2").arg(::getpid()).arg(++counter);
    if (::geteuid() != 0) {
        m_unavailable = QStringLiteral("needs root for a network namespace");
        return;
    }
    m_unavailable = setUp();
}

QString RouteNamespace::setUp()
{
    QString error;
    if (!runIpCommand(ipWords("netns add") << m_name, nullptr, &error))
        return error;
    const QString path = QStringLiteral("/run/netns/") + m_name;
    // Once this descriptor is open, the destructor deletes the namespace, even when a later step
    // fails.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return QStringLiteral("cannot open %1").arg(path);
    // The order matters: the pair must exist before its ends are brought up, and the default route
    // below needs pxr0 up with its /24 address to reach the gateway.
    const QList<QStringList> steps = {
        ipWords("link add pxr0 type veth peer name pxr1"),
        ipWords("link set lo up"),
        ipWords("link set pxr0 up"),
        ipWords("link set pxr1 up"),
        ipWords("addr add 10.215.0.1/24 dev pxr0"),
    };
    for (const QStringList& step : steps) {
        if (QString e = ip(step); !e.isEmpty())
            return e;
    }
    const QString link = ipOutput(ipWords("-o link show pxr1"));
    const qsizetype at = link.indexOf(QStringLiteral("link/ether "));
    if (at < 0)
        return QStringLiteral("no MAC address on pxr1");
    // The marker "link/ether " is 11 characters long and a MAC such as 02:00:00:00:00:01 is 17.
    const QString mac = link.mid(at + 11, 17);
    if (QString e = ip(ipWords("neigh add 10.215.0.254 dev pxr0 nud permanent lladdr") << mac);
        !e.isEmpty())
        return e;
    if (QString e = ip(ipWords("route add default via 10.215.0.254 dev pxr0")); !e.isEmpty())
        return e;
    // The one-line output starts like "3: pxr0@pxr1:", so the text before the first colon is the
    // index; toInt gives 0 for anything that is not a number.
    const QString index = ipOutput(ipWords("-o link show pxr0")).section(u':', 0, 0);
    m_linkIndex = index.toInt();
    return m_linkIndex > 0 ? QString() : QStringLiteral("no index of pxr0");
}

RouteNamespace::~RouteNamespace()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        QString error;
        runIpCommand(ipWords("netns delete") << m_name, nullptr, &error);
    }
}

QString RouteNamespace::ip(const QStringList& arguments) const
{
    QString error;
    runIpCommand(QStringList{QStringLiteral("-n"), m_name} << arguments, nullptr, &error);
    return error;
}

QString RouteNamespace::ipOutput(const QStringList& arguments) const
{
    QString output;
    QString error;
    runIpCommand(QStringList{QStringLiteral("-n"), m_name} << arguments, &output, &error);
    return output;
}

bool RouteNamespace::runInside(const std::function<void()>& fn) const
{
    bool entered = false;
    // setns moves only the calling thread, so a thread that ends afterwards spares the caller a
    // way back. The join keeps the captured references valid.
    std::thread thread([&] {
        entered = m_fd >= 0 && ::setns(m_fd, CLONE_NEWNET) == 0;
        if (entered)
            fn();
    });
    thread.join();
    return entered;
}

std::unique_ptr<IpHelper> RouteNamespace::ipHelper() const
{
    return std::make_unique<InsideIpHelper>(*this);
}

} // namespace pxn::test
