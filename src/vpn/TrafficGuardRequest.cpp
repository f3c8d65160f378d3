/*
 * Turns the client's state and settings into the guard's request and into the note shown to the
 * user. Hosts pass through AllowedList, which resolves names, brings addresses to one spelling,
 * drops repeats and stops at the limit. Nothing here calls the guard or changes the state; the
 * note only reads what was recorded there.
 */
#include "vpn/TrafficGuardRequest.h"

#include "lines/LineRecord.h"
#include "shell/ClientState.h"
#include "shell/LineCatalogue.h"
#include "shell/ServiceSettings.h"
#include "vpn/TrafficGuardMessages.h"

#include <QUrl>
#include <optional>

namespace pxn {

namespace {

// A node's host, from "host:port" or a bare host.
QString hostOf(const QString& node)
{
    const QString trimmed = node.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The scheme makes QUrl see a host and a port: "node.example:8080" gives "node.example".
    // Without it the part before the colon would be read as the scheme.
    return QUrl(QStringLiteral("http://") + trimmed).host();
}

// An IPv4 address in dotted form, written the usual way ("192.0.2.1", not
// "192.0.2.01"); nullopt for anything else (a name, IPv6).
std::optional<QString> ipv4Text(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    QStringList canonical;
    for (const QString& part : parts) {
        bool whole = false;
        const uint value = part.toUInt(&whole);
        // The order matters: an empty part, as in "1..2.3", fails the conversion first, so front()
        // is never called on it. The digit test turns away a leading sign or space that toUInt may
        // accept.
        if (!whole || part.size() > 3 || value > 255 || !part.front().isDigit())
            return std::nullopt;
        canonical << QString::number(value);
    }
    return canonical.join(u'.');
}

class AllowedList
{
public:
    AllowedList(const HostResolver& resolve, qsizetype limit) : m_resolve(resolve), m_limit(limit)
    {
    }
    void addHost(const QString& host)
    {
        if (host.isEmpty())
            return;
        if (const std::optional<QString> address = ipv4Text(host)) {
            add(*address);
            return;
        }
        // A colon left in a host means IPv6. An empty resolver is skipped as well, since calling
        // it would throw.
        if (host.contains(u':') || !m_resolve)
            return;
        for (const QString& text : m_resolve(host)) {
            if (const std::optional<QString> address = ipv4Text(text))
                add(*address);
        }
    }
    // Moves the list out, so it is the last call on the object.
    QStringList take() { return std::move(m_addresses); }

private:
    void add(const QString& address)
    {
        if (m_addresses.size() < m_limit && !m_addresses.contains(address))
            m_addresses << address;
    }

    // Held by reference: the resolver must outlive this object.
    const HostResolver& m_resolve;
    const qsizetype m_limit;
    QStringList m_addresses;
};

// Any other text counts as off.
bool on(const QString& setting)
{
    return setting == kSettingOn;
}

} // namespace

QStringList trafficGuardAllowed(const ClientState& state, const ServiceSettings& settings,
                                const HostResolver& resolve, qsizetype limit)
{
    AllowedList list(resolve, limit);
    for (const QString& node : {state.ServiceNode, state.FallbackServiceNode,
                                settings.directoryPrimary, settings.directoryFallback})
        list.addHost(hostOf(node));
    // The lines come after the nodes, so a full list loses line servers first. Without a catalogue
    // the nodes alone are returned.
    if (state.LineCatalogue) {
        for (const QString& area : state.LineCatalogue->areaNames()) {
            for (const LineCatalogue::ResolvedLine& line : state.LineCatalogue->resolvedLines(area))
                list.addHost(LineRecord::parse(line.record, settings.decoder).address.trimmed());
        }
    }
    return list.take();
}

TrafficGuardSettings trafficGuardSettings(const ClientState& state, const QStringList& allowed)
{
    TrafficGuardSettings s;
    s.killSwitch = on(state.KillSwitchEnabled);
    s.allowIpv6 = on(state.Ipv6Allowed);
    s.allowLan = on(state.LanAllowed);
    s.keepWhenGone = on(state.KeepBlockingWhenGone);
    s.allowed = allowed;
    return s;
}

// A block in force comes before a refusal: if lifting it failed, the note still says that traffic
// is blocked. A refusal shows only while the kill switch is turned on.
QString trafficGuardNote(const ClientState& state, const Texts& texts)
{
    if (state.TrafficBlocked)
        return texts(state.Connected ? kGuardBlockedOutsideTunnel : kGuardBlockedLinkDown);
    if (on(state.KillSwitchEnabled) && !state.TrafficGuardRefusal.isEmpty())
        return texts(kGuardUnavailable) + state.TrafficGuardRefusal;
    return {};
}

QString trayToolTip(const QString& title, const ClientState& state, const Texts& texts)
{
    const QString note = trafficGuardNote(state, texts);
    return note.isEmpty() ? title : title + QLatin1Char('\n') + note;
}

} // namespace pxn
