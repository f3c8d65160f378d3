/*
 * Keeps the current IPv4 default route and signals when it changes. System notices and a periodic
 * timer both lead to evaluate(), which reads the tables, compares the result with m_current and
 * emits changed(). Notices arrive on a system thread and are queued to the watcher's own thread,
 * so m_current and the timers are touched only there.
 */
#include "platform/windows/WinRouteWatch.h"

#include "platform/windows/WinIpHelper.h"

#include <QHash>
#include <QMetaObject>
#include <optional>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <netioapi.h>
#include <iphlpapi.h>
// clang-format on

namespace pxn {

namespace {

constexpr quint32 kPppAdapter = 23;
constexpr quint32 kOperationalUp = 1;

QString gatewayText(quint32 nextHop)
{
    // A next hop of 0 is a route without a gateway, given as empty text. Other values must already
    // be in network byte order, as they are put into the address unchanged.
    if (nextHop == 0)
        return {};
    IN_ADDR address{};
    address.S_un.S_addr = nextHop;
    wchar_t text[INET_ADDRSTRLEN] = {};
    InetNtopW(AF_INET, &address, text, INET_ADDRSTRLEN);
    return QString::fromWCharArray(text);
}

// On a thread of the system's: the watcher reads the table on its own thread.
void CALLBACK routeChanged(PVOID context, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE)
{
    // The watcher is also the context object of the queued call, so a call still waiting when it
    // is destroyed is dropped.
    auto* watch = static_cast<WinRouteWatch*>(context);
    QMetaObject::invokeMethod(
        watch, [watch] { watch->recheck(); }, Qt::QueuedConnection);
}

} // namespace

WinRouteWatch::WinRouteWatch(std::unique_ptr<IpHelper> helper, QObject* parent)
    : NetworkWatch(parent), m_helper(helper ? std::move(helper) : std::make_unique<WinIpHelper>())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { evaluate(false); });
    m_goneGrace.setSingleShot(true);
    m_goneGrace.setInterval(kGoneGraceMs);
    connect(&m_goneGrace, &QTimer::timeout, this, [this] { evaluate(true); });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { evaluate(false); });
    m_poll.start();
    // The starting state is taken without a signal. A change between this read and the
    // registration below is found by the poll, which also carries on alone if the registration
    // fails.
    if (const std::optional<DefaultRoute> now = readDefaultRoute())
        m_current = *now;
    HANDLE notice = nullptr;
    if (NotifyRouteChange2(AF_INET, routeChanged, this, FALSE, &notice) == NO_ERROR)
        m_notice = notice;
}

WinRouteWatch::~WinRouteWatch()
{
    // waits for a notice under way, so none reaches a watcher that is gone
    if (m_notice)
        CancelMibChangeNotify2(static_cast<HANDLE>(m_notice));
}

void WinRouteWatch::recheck()
{
    // Starting a running timer begins its interval again: notices at 0, 20 and 40 ms lead to one
    // read at 90 ms.
    m_settle.start();
}

std::optional<DefaultRoute> WinRouteWatch::readDefaultRoute()
{
    QList<RouteRow> routes;
    QList<AdapterInfo> adapters;
    // No value means the tables could not be read, whereas an empty DefaultRoute means they were
    // read and hold no usable route. evaluate() depends on the difference.
    if (!m_helper->routeTable(&routes, nullptr) || !m_helper->adapters(&adapters, nullptr))
        return std::nullopt;
    QHash<quint32, AdapterInfo> byIndex;
    for (const AdapterInfo& adapter : std::as_const(adapters))
        byIndex.insert(adapter.index, adapter);
    std::optional<RouteRow> best;
    for (const RouteRow& row : std::as_const(routes)) {
        if (row.destination != 0 || row.mask != 0)
            continue;
        const auto adapter = byIndex.constFind(row.interfaceIndex);
        if (adapter == byIndex.constEnd() || adapter->operStatus != kOperationalUp ||
            adapter->type == kPppAdapter)
            continue;
        // On equal metrics the first row in the table stays.
        if (!best || row.metric1 < best->metric1)
            best = row;
    }
    if (!best)
        return DefaultRoute{};
    DefaultRoute route;
    route.present = true;
    route.interfaceIndex = int(best->interfaceIndex);
    route.interfaceName = byIndex.value(best->interfaceIndex).friendlyName;
    route.gateway = gatewayText(best->nextHop);
    return route;
}

void WinRouteWatch::evaluate(bool graceOver)
{
    const std::optional<DefaultRoute> now = readDefaultRoute();
    if (!now)
        return; // a failed read changes nothing; the poll reads again
    const NetworkChange change = classifyNetworkChange(m_current, *now);
    // m_current keeps the old route during the grace time, so a route that returns is compared
    // with the one before the gap. The timer is not restarted while it runs, or repeated checks
    // would keep putting off the report.
    if (change == NetworkChange::Gone && !graceOver) {
        if (!m_goneGrace.isActive())
            m_goneGrace.start();
        return;
    }
    m_goneGrace.stop();
    // Stored before the signal, so a receiver that calls current() gets the new route.
    m_current = *now;
    if (change != NetworkChange::None)
        Q_EMIT changed(change, m_current);
}

} // namespace pxn
