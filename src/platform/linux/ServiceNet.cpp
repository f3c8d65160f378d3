/*
 * Carries out the IpHelper and AdapterDns calls by sending one request each over a ServiceRas
 * connection and decoding the answer with the dial helpers. Every call blocks until the answer
 * comes, the connection closes or ServiceRas gives up waiting. Results are written only after
 * success, so a failed call leaves the caller's output as it was and why holds the reason. Both
 * classes keep just a reference, so the connection has to outlive them.
 */
#include "platform/linux/ServiceNet.h"

#include "dial-protocol/NetMessages.h"
#include "platform/linux/ServiceRas.h"

namespace pxn {

using dial::Message;

bool ServiceIpHelper::routeTable(QList<RouteRow>* rows, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{dial::verb::routeTable, {}}, &answer, why))
        return false;
    *rows = dial::takeRoutes(answer);
    return true;
}

// Success is the service's ok alone; the content of the answer is not looked at.
bool ServiceIpHelper::createRoute(const RouteRow& row, QString* why)
{
    Message request{dial::verb::createRoute, {}};
    dial::putRoute(request, dial::field::route, row);
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceIpHelper::deleteRoute(const RouteRow& row, QString* why)
{
    Message request{dial::verb::deleteRoute, {}};
    dial::putRoute(request, dial::field::route, row);
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceIpHelper::arpTable(QList<ArpRow>* rows, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{dial::verb::arpTable, {}}, &answer, why))
        return false;
    *rows = dial::takeArpRows(answer);
    return true;
}

bool ServiceIpHelper::adapters(QList<AdapterInfo>* adapters, QString* why)
{
    Message answer;
    if (!m_connection.request(Message{dial::verb::adapters, {}}, &answer, why))
        return false;
    *adapters = dial::takeAdapters(answer);
    return true;
}

bool ServiceAdapterDns::read(const QString& adapter, AdapterDnsServers* servers, QString* why)
{
    Message request{dial::verb::dnsRead, {}};
    request.set(dial::field::adapter, adapter);
    Message answer;
    if (!m_connection.request(std::move(request), &answer, why))
        return false;
    *servers = dial::takeDnsServers(answer);
    return true;
}

bool ServiceAdapterDns::setServers(const QString& adapter, const QStringList& servers, QString* why)
{
    Message request{dial::verb::dnsSet, {}};
    request.set(dial::field::adapter, adapter);
    // Servers A and B travel as the single value "A,B". They are not checked here, so a bad
    // address is left for the service to refuse.
    request.set(dial::field::servers, servers.join(u','));
    Message answer;
    return m_connection.request(std::move(request), &answer, why);
}

bool ServiceAdapterDns::restoreLeftovers(QString* why)
{
    Message answer;
    return m_connection.request(Message{dial::verb::dnsRestore, {}}, &answer, why);
}

} // namespace pxn
