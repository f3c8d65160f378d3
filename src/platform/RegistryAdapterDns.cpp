/*
 * Reads and changes an adapter's DNS servers through the registry, and keeps the text from before
 * the first change as a record so it can be put back. setServers with a list writes the record
 * first and the new value second; with an empty list it writes the recorded text back and then
 * deletes the record. restoreLeftovers walks over the records that remain and calls setServers
 * with an empty list for each. A RegistryError is caught in each public call and becomes false
 * with a text in *why.
 */
#include "platform/RegistryAdapterDns.h"

#include "platform/Registry.h"

#include <QRegularExpression>

namespace pxn {

namespace {

constexpr auto kMachine = RegistryHive::LocalMachine;

// Commas and blanks in a row count as one separator: "a, b  c" gives a, b and c. A missing value
// and an empty text both give an empty list.
QStringList serverList(const std::optional<QString>& text)
{
    if (!text)
        return {};
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text->split(separators, Qt::SkipEmptyParts);
}

// An adapter's identifier becomes one key name, never a path.
bool validAdapter(const QString& adapter, QString* why)
{
    // An empty identifier would name the parent key of all the adapters, and a backslash would
    // reach into a subkey.
    if (!adapter.isEmpty() && !adapter.contains(QLatin1Char('\\')))
        return true;
    // restoreLeftovers compares this text word for word, so it must stay the same as the one
    // setServers gives for a missing key.
    if (why)
        *why = QStringLiteral("no adapter %1").arg(adapter);
    return false;
}

void tell(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

RegistryAdapterDns::RegistryAdapterDns(Registry& registry) : m_registry(registry) {}

QString RegistryAdapterDns::interfaceKey(const QString& adapter)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\") +
           adapter;
}

QString RegistryAdapterDns::recordKey()
{
    return QStringLiteral("SOFTWARE\\pxnvpnclient\\DnsBeforeChange");
}

bool RegistryAdapterDns::read(const QString& adapter, AdapterDnsServers* servers, QString* why)
{
    if (!validAdapter(adapter, why))
        return false;
    try {
        const QString key = interfaceKey(adapter);
        if (!m_registry.keyExists(kMachine, key)) {
            tell(why, QStringLiteral("no adapter %1").arg(adapter));
            return false;
        }
        servers->manual =
            serverList(m_registry.readText(kMachine, key, QStringLiteral("NameServer")));
        servers->dhcp =
            serverList(m_registry.readText(kMachine, key, QStringLiteral("DhcpNameServer")));
        return true;
    } catch (const RegistryError& e) {
        tell(why, QString::fromStdString(e.what()));
        return false;
    }
}

bool RegistryAdapterDns::setServers(const QString& adapter, const QStringList& servers,
                                    QString* why)
{
    if (!validAdapter(adapter, why))
        return false;
    const QString key = interfaceKey(adapter);
    const QString name = QStringLiteral("NameServer");
    try {
        if (!m_registry.keyExists(kMachine, key)) {
            tell(why, QStringLiteral("no adapter %1").arg(adapter));
            return false;
        }
        // nullopt means this adapter was not changed; an empty text is a real record, of an
        // adapter without manual servers.
        const std::optional<QString> recorded = m_registry.readText(kMachine, recordKey(), adapter);
        if (servers.isEmpty()) {
            // back to what the adapter had before the first change
            if (!recorded)
                return true;
            // The record goes last: if this write throws, it is still there for another try.
            m_registry.setValue(kMachine, key, name, RegistryValue::fromText(*recorded));
            m_registry.deleteValue(kMachine, recordKey(), adapter);
            return true;
        }
        // Only the first change records. With A set at first, then changed to B and to C, the
        // record stays A, and an empty list brings A back.
        if (!recorded) {
            const QString before = m_registry.readText(kMachine, key, name).value_or(QString());
            m_registry.createKey(kMachine, recordKey());
            // Recorded before the new value is written, so a crash between the two leaves a record
            // that matches the current servers.
            m_registry.setValue(kMachine, recordKey(), adapter, RegistryValue::fromText(before));
        }
        m_registry.setValue(kMachine, key, name,
                            RegistryValue::fromText(servers.join(QLatin1Char(','))));
        return true;
    } catch (const RegistryError& e) {
        tell(why, QStringLiteral("needs an administrator to change the DNS servers: ") +
                      QString::fromStdString(e.what()));
        return false;
    }
}

bool RegistryAdapterDns::restoreLeftovers(QString* why)
{
    QStringList adapters;
    try {
        // The names are collected up front because setServers deletes records during the loop.
        adapters = m_registry.valueNames(kMachine, recordKey());
    } catch (const RegistryError& e) {
        tell(why, QString::fromStdString(e.what()));
        return false;
    }
    bool all = true;
    for (const QString& adapter : std::as_const(adapters)) {
        // One failure does not stop the other adapters; *why ends up with the last one.
        QString failure;
        if (!setServers(adapter, {}, &failure)) {
            // an adapter that is gone has nothing left to restore
            if (failure == QStringLiteral("no adapter %1").arg(adapter)) {
                try {
                    m_registry.deleteValue(kMachine, recordKey(), adapter);
                    continue;
                } catch (const RegistryError& e) {
                    failure = QString::fromStdString(e.what());
                }
            }
            tell(why, failure);
            all = false;
        }
    }
    return all;
}

} // namespace pxn
