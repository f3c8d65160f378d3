#include "platform/linux/ServiceNet.h"

#include "dial-service/NetMessages.h"
#include "platform/linux/ServiceRas.h"

namespace pxn {

using dial::Message;

bool ServiceIpHelper::routeTable(QList<RouteRow>* rows, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{"route-table", {}}, &answer, why))
        return false;
    *rows = dial::takeRoutes(answer);
    return true;
}

bool ServiceIpHelper::createRoute(const RouteRow& row, QString* why)
{
    Message request{"create-route", {}};
    dial::putRoute(request, "route", row);
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceIpHelper::deleteRoute(const RouteRow& row, QString* why)
{
    Message request{"delete-route", {}};
    dial::putRoute(request, "route", row);
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceIpHelper::arpTable(QList<ArpRow>* rows, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{"arp-table", {}}, &answer, why))
        return false;
    *rows = dial::takeArpRows(answer);
    return true;
}

bool ServiceIpHelper::adapters(QList<AdapterInfo>* adapters, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{"adapters", {}}, &answer, why))
        return false;
    *adapters = dial::takeAdapters(answer);
    return true;
}

bool ServiceAdapterDns::read(const QString& adapter, AdapterDnsServers* servers, QString* why)
{
    Message request{"dns-read", {}};
    request.set("adapter", adapter);
    Message answer;
    if (!m_connection.request(std::move(request), &answer, why))
        return false;
    *servers = dial::takeDnsServers(answer);
    return true;
}

bool ServiceAdapterDns::setServers(const QString& adapter, const QStringList& servers,
                                   QString* why)
{
    Message request{"dns-set", {}};
    request.set("adapter", adapter);
    request.set("servers", servers.join(u','));
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceAdapterDns::restoreLeftovers(QString* why)
{
    Message answer;
    return m_connection.request(Message{"dns-restore", {}}, &answer, why);
}

} // namespace pxn
