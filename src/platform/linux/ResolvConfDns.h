#pragma once

#include "platform/AdapterDns.h"

namespace pxn {

// DNS servers through the resolver configuration file, for machines without
// systemd-resolved. The file holds one server list for every adapter, so the
// adapter named is not told apart. Before the first change the file's
// content is saved whole beside the client's state; that copy is the record
// of the change, and dropping the servers puts it back byte for byte.
// The servers the system wrote count as DHCP servers, those the client
// wrote (marked in the file) as servers set by hand.
class ResolvConfDns final : public AdapterDns
{
public:
    ResolvConfDns(QString resolverPath, QString savedCopyPath);

    bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) override;
    bool setServers(const QString& adapter, const QStringList& servers, QString* why) override;
    bool restoreLeftovers(QString* why) override;

    static QString defaultResolverPath();

private:
    QString m_resolverPath;
    QString m_savedCopyPath;
};

} // namespace pxn
