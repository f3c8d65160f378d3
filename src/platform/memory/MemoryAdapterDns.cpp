/*
 * Plays the part of the system's adapter settings with two maps: adapters holds the present state,
 * and m_before the state of each changed adapter before its first change.
 */
#include "platform/memory/MemoryAdapterDns.h"

namespace pxn {

bool MemoryAdapterDns::read(const QString& adapter, AdapterDnsServers* servers, QString* why)
{
    if (!adapters.contains(adapter)) {
        if (why)
            *why = QStringLiteral("no adapter %1").arg(adapter);
        return false;
    }
    *servers = adapters.value(adapter);
    return true;
}

bool MemoryAdapterDns::setServers(const QString& adapter, const QStringList& servers,
                                  QString* why)
{
    if (!refuseChanges.isEmpty()) {
        if (why)
            *why = refuseChanges;
        return false;
    }
    if (servers.isEmpty()) {
        if (m_before.contains(adapter))
            adapters[adapter] = m_before.take(adapter);
        return true;
    }
    // Only the first change is saved: going from A to B to C and then clearing brings back A.
    if (!m_before.contains(adapter))
        m_before.insert(adapter, adapters.value(adapter));
    adapters[adapter].manual = servers;
    return true;
}

bool MemoryAdapterDns::restoreLeftovers(QString* why)
{
    // The keys are copied first, because setServers() takes entries out of m_before during the
    // loop.
    const QStringList changed = m_before.keys();
    for (const QString& adapter : changed) {
        if (!setServers(adapter, {}, why))
            return false;
    }
    return true;
}

} // namespace pxn
