#include "support/RouteNamespace.h"

#include "platform/linux/NetlinkIpHelper.h"

#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace pxn::test {

namespace {

constexpr int kProcessTimeoutMs = 10000;

QString ipProgram()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path;
}

// Runs ip without a shell; false with *error when it failed.
bool runIp(const QStringList& arguments, QString* output, QString* error)
{
    static const QString program = ipProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("the ip program is not installed");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("ip %1: did not finish").arg(arguments.join(u' '));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("ip %1: %2").arg(
            arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QStringList words(const char* text)
{
    return QString::fromLatin1(text).split(u' ');
}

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
    if (!runIp(words("netns add") << m_name, nullptr, &error))
        return error;
    const QString path = QStringLiteral("/run/netns/") + m_name;
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return QStringLiteral("cannot open %1").arg(path);
    const QList<QStringList> steps = {
        words("link add pxr0 type veth peer name pxr1"),
        words("link set lo up"),
        words("link set pxr0 up"),
        words("link set pxr1 up"),
        words("addr add 10.215.0.1/24 dev pxr0"),
    };
    for (const QStringList& step : steps) {
        if (QString e = ip(step); !e.isEmpty())
            return e;
    }
    const QString link = ipOutput(words("-o link show pxr1"));
    const qsizetype at = link.indexOf(QStringLiteral("link/ether "));
    if (at < 0)
        return QStringLiteral("no MAC address on pxr1");
    const QString mac = link.mid(at + 11, 17);
    if (QString e = ip(words("neigh add 10.215.0.254 dev pxr0 nud permanent lladdr") << mac);
        !e.isEmpty())
        return e;
    if (QString e = ip(words("route add default via 10.215.0.254 dev pxr0")); !e.isEmpty())
        return e;
    const QString index = ipOutput(words("-o link show pxr0")).section(u':', 0, 0);
    m_linkIndex = index.toInt();
    return m_linkIndex > 0 ? QString() : QStringLiteral("no index of pxr0");
}

RouteNamespace::~RouteNamespace()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        QString error;
        runIp(words("netns delete") << m_name, nullptr, &error);
    }
}

QString RouteNamespace::ip(const QStringList& arguments) const
{
    QString error;
    runIp(QStringList{QStringLiteral("-n"), m_name} << arguments, nullptr, &error);
    return error;
}

QString RouteNamespace::ipOutput(const QStringList& arguments) const
{
    QString output;
    QString error;
    runIp(QStringList{QStringLiteral("-n"), m_name} << arguments, &output, &error);
    return output;
}

bool RouteNamespace::runInside(const std::function<void()>& fn) const
{
    bool entered = false;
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
