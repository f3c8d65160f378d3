#pragma once

#include "platform/IpHelper.h"

namespace pxn {

// An IP helper over tables held in memory, for tests and the demo: routes
// are added and deleted as the kernel would (no duplicates, deleting a
// missing route fails); a refusal reason set makes every change fail.
class MemoryIpHelper final : public IpHelper
{
public:
    bool routeTable(QList<RouteRow>* rows, QString* why) override;
    bool createRoute(const RouteRow& row, QString* why) override;
    bool deleteRoute(const RouteRow& row, QString* why) override;
    bool arpTable(QList<ArpRow>* rows, QString* why) override;
    bool adapters(QList<AdapterInfo>* adapters, QString* why) override;

    QList<RouteRow> routes;
    QList<ArpRow> arp;
    QList<AdapterInfo> adapterList;
    QString refuseChanges; // empty: changes succeed
    QString refuseReads;   // empty: reads succeed
};

} // namespace pxn
