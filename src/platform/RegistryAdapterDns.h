#pragma once

#include "platform/AdapterDns.h"

namespace pxn {

class Registry;

// The DNS servers as Windows keeps them, in the TCP/IP interface key of each
// adapter below the local machine: NameServer (set by hand, comma or blank
// separated) and DhcpNameServer (from the lease, blank separated). Before its
// first change to an adapter the servers it had are recorded below the
// client's machine key, so a later run can put them back after a crash.
// Changing them needs an administrator; a refused write says so.
class RegistryAdapterDns final : public AdapterDns
{
public:
    explicit RegistryAdapterDns(Registry& registry);

    bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) override;
    bool setServers(const QString& adapter, const QStringList& servers, QString* why) override;
    bool restoreLeftovers(QString* why) override;

    // Where the system keeps an adapter's settings, and where the servers
    // before a change are recorded (one value per adapter).
    static QString interfaceKey(const QString& adapter);
    static QString recordKey();

private:
    Registry& m_registry;
};

} // namespace pxn
