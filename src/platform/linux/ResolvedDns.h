#pragma once

#include "platform/AdapterDns.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <mutex>

class QDBusArgument;

namespace pxn {

// One DNS server as systemd-resolved passes it over D-Bus: (family, bytes),
// and with the link's index in front where the manager lists all links.
struct ResolvedServer
{
    int family = 0;
    QByteArray address;
};
// One routing or search domain of a link: (name, routing only).
struct ResolvedDomain
{
    QString name;
    bool routingOnly = false;
};
struct ResolvedLinkServer
{
    int link = 0;
    int family = 0;
    QByteArray address;
};
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedServer& server);
const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedServer& server);
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedLinkServer& server);
const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedLinkServer& server);
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedDomain& domain);
const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedDomain& domain);
// Makes the two known to Qt D-Bus; safe to call more than once.
void registerResolvedTypes();

// DNS servers per link through systemd-resolved (org.freedesktop.resolve1),
// so a chosen list takes effect where resolved answers the machine's
// lookups. Before the first change of a link, the link's servers are written
// to the record file; dropping the servers puts them back (RevertLink when
// the link had none set) and removes the entry. Servers the client set count
// as set by hand, the rest as the link's own (DHCP or network manager).
// busAddress empty means the system bus; tests hand in a private one.
class ResolvedDns final : public AdapterDns
{
public:
    explicit ResolvedDns(QString recordPath, QString busAddress = {});

    bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) override;
    bool setServers(const QString& adapter, const QStringList& servers, QString* why) override;
    bool restoreLeftovers(QString* why) override;
    // The routing domain "~." and the default DNS route on the link, so that no other
    // link keeps getting queries; put back with the link's servers.
    bool takeAllLookups(const QString& adapter, QString* why) override;

    // True where the machine's resolver file is resolved's stub or its copy.
    static bool ownsResolverFile(const QString& resolverPath);

    struct LinkRecord
    {
        int index = 0;
        QString name;
        QStringList servers;     // what the link had before the client's change
        bool allLookups = false; // its domains and default route were changed too
    };

private:
    QList<LinkRecord> loadRecord() const;
    bool storeRecord(const QList<LinkRecord>& links, QString* why) const;

    QString m_recordPath;
    QString m_busAddress;
    std::mutex m_mutex;
};

} // namespace pxn

Q_DECLARE_METATYPE(pxn::ResolvedServer)
Q_DECLARE_METATYPE(pxn::ResolvedLinkServer)
Q_DECLARE_METATYPE(pxn::ResolvedDomain)
