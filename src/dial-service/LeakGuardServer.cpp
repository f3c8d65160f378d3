// The service's part of keeping traffic in the tunnel: no global IPv6 beside an
// up link, and the kill switch, both as one nftables table of the service's own.
#include "dial-protocol/DialNames.h"
#include "dial-service/DialServer.h"
#include "dial-service/Nftables.h"
#include "dial-service/ServiceLog.h"
#include "dial-service/WireValues.h"

#include <QtDebug>
#include <arpa/inet.h>

namespace pxn::dial {

namespace {

// the back-end nodes and a catalogue's latency probes
constexpr qsizetype kMostAllowed = 1024;

QString guardStatePath(const QString& stateDir)
{
    return stateDir + QStringLiteral("/kill-switch");
}

std::optional<bool> flag(const Message& request, QByteArrayView key)
{
    if (!request.has(key))
        return std::nullopt;
    const QByteArray value = request.value(key);
    if (value != "0" && value != "1")
        return std::nullopt;
    return value == "1";
}

} // namespace

Message DialServer::setLeakGuard(quint64 session, const Peer& peer, const Message& request)
{
    if (!m_config.leakGuard)
        return errorAnswer(RasError::PortNotAvailable,
                           QStringLiteral("this dial service does not guard the traffic"));
    // another user's settings stand while they block or while that user's client is there
    const bool othersStand =
        m_guard.blocking || (m_guardSession && m_sessions.count(*m_guardSession) != 0);
    if (m_guard.uid != peer.uid && othersStand)
        return errorAnswer(
            RasError::NotPermitted,
            QStringLiteral("not allowed: another user's kill switch or IPv6 setting is in force"));
    LeakGuardSettings settings;
    for (const char* key : {field::killSwitch, field::ipv6, field::lan, field::keep}) {
        if (!flag(request, key))
            return errorAnswer(RasError::InvalidParameter,
                               QStringLiteral("%1 must be 0 or 1").arg(QLatin1String(key)));
    }
    settings.killSwitch = *flag(request, field::killSwitch);
    settings.allowIpv6 = *flag(request, field::ipv6);
    settings.allowLan = *flag(request, field::lan);
    settings.keepWhenGone = *flag(request, field::keep);
    const QByteArray allowed = request.value(field::allowed);
    if (!allowed.isEmpty()) {
        for (const QByteArray& address : allowed.split(',')) {
            if (!isCanonicalAddress(address) || address.contains(':'))
                return errorAnswer(RasError::InvalidParameter,
                                   QStringLiteral("not an IPv4 address in its usual form: %1")
                                       .arg(QString::fromUtf8(address)));
            settings.allowed << QString::fromLatin1(address);
        }
    }
    settings.allowed.removeDuplicates();
    if (settings.allowed.size() > kMostAllowed)
        return errorAnswer(RasError::InvalidParameter,
                           QStringLiteral("at most %1 allowed addresses").arg(kMostAllowed));
    QString why;
    if (settings.killSwitch && !Nftables::available(&why))
        return errorAnswer(RasError::PortNotAvailable, why);

    m_guard.uid = peer.uid;
    m_guard.settings = settings;
    // off is the user's explicit disconnect: the block goes now
    if (!settings.killSwitch) {
        m_guard.blocking = false;
        m_guard.servers.clear();
    }
    m_guardSession = session;
    m_guardOrphanedAt.reset();
    followLeakGuard();
    Message a{verb::ok, {}};
    a.set(field::blocking, QByteArray(m_guard.blocking ? "1" : "0"));
    return a;
}

std::optional<DialServer::Clock::time_point> DialServer::leakGuardDeadline() const
{
    if (!m_guardOrphanedAt)
        return std::nullopt;
    return *m_guardOrphanedAt + std::chrono::milliseconds(m_config.graceMs);
}

void DialServer::restoreLeakGuard()
{
    if (!m_config.leakGuard)
        return;
    if (const std::optional<LeakGuardState> saved =
            loadLeakGuard(guardStatePath(m_config.stateDir))) {
        qCInfo(lcDialService).noquote()
            << "the kill switch held when the service ended: traffic stays blocked";
        m_guard = *saved;
        // its client comes back within the grace period, or the setting decides
        m_guardOrphanedAt = Clock::now();
    }
    // whatever an earlier run left (an IPv6 guard after a crash) is replaced or removed
    m_guardRules.clear();
    followLeakGuard();
}

void DialServer::followLeakGuard()
{
    if (!m_config.leakGuard)
        return;
    const auto now = Clock::now();
    if (m_guardSession && m_sessions.count(*m_guardSession) == 0 && !m_guardOrphanedAt)
        m_guardOrphanedAt = now;
    if (m_guardOrphanedAt && now >= *leakGuardDeadline()) {
        // the client did not come back: the block stays only when the user asked for that
        if (!m_guard.settings.keepWhenGone) {
            m_guard.settings = {};
            m_guard.blocking = false;
            m_guard.servers.clear();
        }
        m_guardSession.reset();
        m_guardOrphanedAt.reset();
    }

    LeakGuardState state = m_guard;
    state.tunnels.clear();
    state.dnsServers.clear();
    bool ownDials = false;
    for (const auto& [uid, dialer] : m_dialers) {
        const QList<UserLink> links = linksOf(uid);
        ownDials = ownDials || (uid == m_guard.uid && dialer->liveConnections() > 0);
        for (const UserLink& link : links) {
            state.tunnels << link.interface;
            state.dnsServers << link.dnsServers;
        }
        // the IPv6 setting is the dialling user's: another's links get the default
        if (!links.isEmpty() && uid != m_guard.uid)
            state.settings.allowIpv6 = false;
    }
    for (const auto& [key, change] : m_dnsOf)
        state.dnsServers << change.servers; // the user's own choice goes through the link too
    state.dnsServers.removeIf([](const QString& s) { return s.contains(u':'); });
    state.dnsServers.removeDuplicates();
    state.tunnels.removeDuplicates();
    if (m_guard.settings.killSwitch && ownDials)
        m_guard.blocking = state.blocking = true;
    if (m_guard.blocking) {
        // the servers seen while blocking stay open to root: a redial must reach them
        for (const auto& [handle, server] : m_ledger.servers()) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &server, text, sizeof text);
            if (!m_guard.servers.contains(QLatin1String(text)))
                m_guard.servers << QString::fromLatin1(text);
        }
        state.servers = m_guard.servers;
    }

    const QByteArray rules = leakGuardRules(state);
    if (rules == m_guardRules)
        return;
    QString why;
    if (!Nftables::run(rules, &why)) {
        if (why != m_guardRefusal)
            qCWarning(lcDialService).noquote() << "the traffic guard could not be set:" << why;
        m_guardRefusal = why;
        return;
    }
    m_guardRefusal.clear();
    m_guardRules = rules;
    saveLeakGuard(guardStatePath(m_config.stateDir), m_guard);
}

} // namespace pxn::dial
