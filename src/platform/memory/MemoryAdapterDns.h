#pragma once

#include "platform/AdapterDns.h"

#include <QMap>

namespace pxn {

// DNS servers per adapter held in memory, for tests and the demo. Setting
// servers remembers the adapter's first state; an empty list or
// restoreLeftovers() puts it back.
class MemoryAdapterDns final : public AdapterDns
{
public:
    bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) override;
    bool setServers(const QString& adapter, const QStringList& servers, QString* why) override;
    bool restoreLeftovers(QString* why) override;

    QMap<QString, AdapterDnsServers> adapters;
    QString refuseChanges; // empty: changes succeed

private:
    QMap<QString, AdapterDnsServers> m_before;
};

} // namespace pxn
