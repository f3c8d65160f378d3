#pragma once

#include "platform/IpHelper.h"

#include <functional>

namespace pxn {

// The IP Helper's own tables: GetIpForwardTable, GetIpNetTable and
// GetAdaptersAddresses. Route changes go through RouteCalls, by default
// CreateIpForwardEntry and DeleteIpForwardEntry; where the system only
// pretends to change routes (Wine), tests hand in calls that record the rows.
class WinIpHelper final : public IpHelper
{
public:
    // Each takes the route as the system's forward row (a MIB_IPFORWARDROW)
    // and answers a Win32 error code.
    struct RouteCalls
    {
        std::function<unsigned long(void* forwardRow)> create;
        std::function<unsigned long(void* forwardRow)> remove;
    };
    static RouteCalls systemRouteCalls();

    explicit WinIpHelper(RouteCalls calls = systemRouteCalls());

    bool routeTable(QList<RouteRow>* rows, QString* why) override;
    bool createRoute(const RouteRow& row, QString* why) override;
    bool deleteRoute(const RouteRow& row, QString* why) override;
    bool arpTable(QList<ArpRow>* rows, QString* why) override;
    bool adapters(QList<AdapterInfo>* adapters, QString* why) override;

private:
    RouteCalls m_calls;
};

} // namespace pxn
