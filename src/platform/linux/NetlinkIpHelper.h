#pragma once

#include "platform/IpHelper.h"

namespace pxn {

// The IP helper on rtnetlink: the main routing table, the neighbour table and
// the links with their addresses, in the calling thread's network namespace.
// Each call opens its own socket. Route changes need CAP_NET_ADMIN.
class NetlinkIpHelper final : public IpHelper
{
public:
    bool routeTable(QList<RouteRow>* rows, QString* why) override;
    bool createRoute(const RouteRow& row, QString* why) override;
    bool deleteRoute(const RouteRow& row, QString* why) override;
    bool arpTable(QList<ArpRow>* rows, QString* why) override;
    bool adapters(QList<AdapterInfo>* adapters, QString* why) override;
};

} // namespace pxn
