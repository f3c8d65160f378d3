#pragma once

#include "dial-protocol/DialProtocol.h"
#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"

namespace pxn::dial {

// The route, neighbour, adapter and DNS values of the IP helper and DNS
// operations as fields. A list goes as "count" and one field per item with the
// item's number after its key.
void putRoute(Message& message, const QByteArray& key, const RouteRow& row);
bool takeRoute(const Message& message, const QByteArray& key, RouteRow* row);
void putRoutes(Message& message, const QList<RouteRow>& rows);
QList<RouteRow> takeRoutes(const Message& message);
void putArpRows(Message& message, const QList<ArpRow>& rows);
QList<ArpRow> takeArpRows(const Message& message);
void putAdapters(Message& message, const QList<AdapterInfo>& adapters);
QList<AdapterInfo> takeAdapters(const Message& message);
void putDnsServers(Message& message, const AdapterDnsServers& servers);
AdapterDnsServers takeDnsServers(const Message& message);

} // namespace pxn::dial
