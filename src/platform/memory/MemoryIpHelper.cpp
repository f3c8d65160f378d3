#include "platform/memory/MemoryIpHelper.h"

#include "platform/FailReason.h"

#include <algorithm>
#include <tuple>

namespace pxn {

namespace {

// The fields a route is known by in the kernel's table.
auto identity(const RouteRow& r)
{
    return std::tuple(r.destination, r.mask, r.nextHop, r.interfaceIndex, r.metric1);
}

quint32 hostOrder(quint32 address)
{
    return (address & 0xff) << 24 | (address & 0xff00) << 8 | (address & 0xff0000) >> 8 |
           address >> 24;
}

} // namespace

bool MemoryIpHelper::routeTable(QList<RouteRow>* rows, QString* why)
{
    if (!refuseReads.isEmpty())
        return fail(why, refuseReads);
    *rows = routes;
    std::stable_sort(rows->begin(), rows->end(), [](const RouteRow& x, const RouteRow& y) {
        return std::tuple(hostOrder(x.destination), hostOrder(x.mask), x.metric1) <
               std::tuple(hostOrder(y.destination), hostOrder(y.mask), y.metric1);
    });
    return true;
}

bool MemoryIpHelper::createRoute(const RouteRow& row, QString* why)
{
    if (!refuseChanges.isEmpty())
        return fail(why, refuseChanges);
    const auto same = [&row](const RouteRow& r) { return identity(r) == identity(row); };
    if (std::any_of(routes.cbegin(), routes.cend(), same))
        return fail(why, QStringLiteral("adding the route: File exists"));
    RouteRow added = row;
    added.type = row.nextHop != 0 ? RouteType::Indirect : RouteType::Direct;
    added.protocol = RouteProtocol::NetManagement;
    routes << added;
    return true;
}

bool MemoryIpHelper::deleteRoute(const RouteRow& row, QString* why)
{
    if (!refuseChanges.isEmpty())
        return fail(why, refuseChanges);
    const auto same = [&row](const RouteRow& r) { return identity(r) == identity(row); };
    const auto found = std::find_if(routes.begin(), routes.end(), same);
    if (found == routes.end())
        return fail(why, QStringLiteral("deleting the route: No such process"));
    routes.erase(found);
    return true;
}

bool MemoryIpHelper::arpTable(QList<ArpRow>* rows, QString* why)
{
    if (!refuseReads.isEmpty())
        return fail(why, refuseReads);
    *rows = arp;
    return true;
}

bool MemoryIpHelper::adapters(QList<AdapterInfo>* adapters, QString* why)
{
    if (!refuseReads.isEmpty())
        return fail(why, refuseReads);
    *adapters = adapterList;
    return true;
}

} // namespace pxn
