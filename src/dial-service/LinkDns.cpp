// The DNS servers a link's peer gives (pppd's usepeerdns) as the machine's
// resolvers for as long as the link is up, recorded and undone like every other
// DNS change of the service.
#include "dial-service/DialServer.h"
#include "dial-service/ServiceLog.h"
#include "dial-service/WireValues.h"

#include <QtDebug>
#include <algorithm>
#include <set>

namespace pxn::dial {

bool DialServer::setLinkServers(const QString& adapter, const QStringList& servers, QString* why)
{
    return m_config.dns->setServers(adapter, servers, why) &&
           (servers.isEmpty() || m_config.dns->takeAllLookups(adapter, why));
}

void DialServer::followLinkDns()
{
    if (!m_config.dns)
        return;
    std::set<QString> live; // the interfaces of up links that gave servers
    for (const auto& entry : m_dialers) {
        const uid_t uid = entry.first; // a name a lambda can capture
        for (const UserLink& link : linksOf(uid)) {
            QStringList servers;
            for (const QString& server : link.dnsServers) {
                if (isCanonicalAddress(server.toLatin1()) && !server.contains(u':'))
                    servers << server;
            }
            if (servers.isEmpty())
                continue;
            live.insert(link.interface);
            const std::pair<quint64, QString> key{0, link.interface};
            const auto known = m_dnsOf.find(key);
            if (known != m_dnsOf.end() && known->second.link == link.handle &&
                known->second.servers == servers)
                continue;
            // the user's own choice for the link wins; the link's servers wait below it
            const bool ownChoice =
                std::any_of(m_dnsOf.begin(), m_dnsOf.end(), [&](const auto& change) {
                    const DnsChange& c = change.second;
                    return c.link == 0 && c.uid == uid &&
                           (m_config.dnsOneList || c.adapter == link.interface);
                });
            // recorded before it is made, so every way out undoes it
            m_dnsOf[key] = DnsChange{uid, link.interface, servers, 0, link.handle};
            QString why;
            if (!ownChoice && !setLinkServers(link.interface, servers, &why))
                qCWarning(lcDialService).noquote()
                    << "the DNS servers of" << link.interface << "did not take effect:" << why;
        }
    }
    undoDns([&](quint64, const DnsChange& c) { return c.link != 0 && live.count(c.adapter) == 0; });
}

} // namespace pxn::dial
