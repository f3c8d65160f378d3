#pragma once

#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"

namespace pxn {

class ServiceRas;

// The routes of a user without rights: the dial service reads and changes them
// over the dial connection, and removes those added here once this client is gone.
class ServiceIpHelper final : public IpHelper
{
public:
    explicit ServiceIpHelper(ServiceRas& connection) : m_connection(connection) {}

    bool routeTable(QList<RouteRow>* rows, QString* why) override;
    bool createRoute(const RouteRow& row, QString* why) override;
    bool deleteRoute(const RouteRow& row, QString* why) override;
    bool arpTable(QList<ArpRow>* rows, QString* why) override;
    bool adapters(QList<AdapterInfo>* adapters, QString* why) override;

private:
    ServiceRas& m_connection;
};

// The DNS servers, set by the dial service, which puts them back once this
// client is gone.
class ServiceAdapterDns final : public AdapterDns
{
public:
    explicit ServiceAdapterDns(ServiceRas& connection) : m_connection(connection) {}

    bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) override;
    bool setServers(const QString& adapter, const QStringList& servers, QString* why) override;
    // Puts back the servers as they were before this user's changes (the service
    // also does so by itself once this client is gone).
    bool restoreLeftovers(QString* why) override;

private:
    ServiceRas& m_connection;
};

} // namespace pxn
