#include "dial-service/DialServer.h"

#include "dial-service/NetMessages.h"
#include "dial-service/WireValues.h"
#include "platform/linux/PppPeerFile.h"
#include "platform/linux/SystemError.h"

#include <QDir>
#include <QFile>
#include <QtDebug>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxn::dial {

namespace {

constexpr RasHandle kHandleRange = RasHandle(1) << 32;

Message ok()
{
    return Message{"ok", {}};
}

Message invalid(const QString& why)
{
    return errorAnswer(RasError::InvalidParameter, why);
}

Message notPermitted(const QString& why)
{
    return errorAnswer(RasError::NotPermitted, QStringLiteral("not allowed: ") + why);
}

// Runs a dialer call and turns its code and reason into an answer.
template <typename Call> Message answerOf(Call call)
{
    QString why;
    Message answer = ok();
    const quint32 code = call(answer, &why);
    return code == RasError::Success ? answer : errorAnswer(code, why);
}

bool makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

int filesIn(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

QString addressText(quint32 networkOrder)
{
    in_addr a{networkOrder};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

// The first field that is not what a caller may send: clean text everywhere, and in a
// password UTF-8 without a zero byte (pppd's quoting carries line breaks and the like).
QByteArray badField(const Message& request)
{
    for (const auto& [key, value] : request.fields) {
        const bool fine = key == "password"
                              ? !value.contains('\0') && QString::fromUtf8(value).toUtf8() == value
                              : isCleanText(value);
        if (!fine)
            return key;
    }
    return {};
}

} // namespace

DialServer::DialServer(DialServerConfig config)
    : m_config(std::move(config)), m_ledger(m_config.runtimeDir + QStringLiteral("/links"),
                                            m_config.dialer.killAfterMs, m_config.hostRoutes),
      m_resolver(m_config.resolve, m_config.limits.resolving),
      m_routeJournal(m_config.runtimeDir + QStringLiteral("/routes")),
      m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_config.dialer.hooks = &m_ledger;
    // a link that ended wakes the loop: its user's routes and DNS servers may have to go
    m_ledger.setEndedHook([fd = m_eventFd] {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    });
}

DialServer::~DialServer()
{
    for (auto& [id, s] : m_sessions)
        ::close(s.fd);
    undoRoutes([](quint64, uid_t) { return true; });
    undoDns([](quint64, const DnsChange&) { return true; });
    // each dialer ends its pppds and waits for them
    m_dialers.clear();
    followLeakGuard(); // without links: a kill switch that holds stays, the rest goes
    m_ledger.setEndedHook({});
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

PppRas& DialServer::dialerOf(uid_t uid)
{
    auto it = m_dialers.find(uid);
    if (it != m_dialers.end())
        return *it->second;
    const QString home = m_config.stateDir + QStringLiteral("/%1").arg(uid);
    if (!makePrivateFolder(home))
        qWarning().noquote() << "cannot make the private folder" << home;
    PppRasConfig c = m_config.dialer;
    c.userPeersDir = home + QStringLiteral("/peers");
    c.allUsersPeersDir = home + QStringLiteral("/all-users-peers");
    c.firstHandle = kHandleRange * (m_dialers.size() + 1) + 0x100;
    return *m_dialers.emplace(uid, std::make_unique<PppRas>(c)).first->second;
}

PppRas* DialServer::ownDialer(const Peer& peer, const Message& request, RasHandle* handle,
                              Message* error)
{
    const std::optional<quint64> number = request.number("handle");
    *handle = number ? RasHandle(*number) : 0;
    const auto owner = m_owners.find(*handle);
    // another user's connection looks like none at all
    if (owner == m_owners.end() || owner->second.uid != peer.uid) {
        QString why;
        *error = errorAnswer(rasNoConnection(*handle, &why), why);
        return nullptr;
    }
    return &dialerOf(peer.uid);
}

Message DialServer::answer(quint64 session, const Peer& peer, const Message& request)
{
    Message a;
    try {
        a = dispatch(session, peer, request);
    } catch (const std::exception& e) {
        // whatever one request runs into, the service goes on for everyone
        qWarning().noquote() << "a request failed:" << e.what();
        a = errorAnswer(RasError::PortNotAvailable,
                        QStringLiteral("the dial service could not serve the request: %1")
                            .arg(QString::fromLocal8Bit(e.what())));
    }
    if (!a.verb.isEmpty() && request.has("id"))
        a.set("id", request.value("id"));
    return a;
}

Message DialServer::dispatch(quint64 session, const Peer& peer, const Message& request)
{
    const QByteArray& verb = request.verb;
    if (verb == "version") {
        Message a = ok();
        a.set("version", QByteArrayLiteral(PXN_VERSION));
        a.set("protocol", quint64(kVersion));
        a.set("allowed", QByteArray(mayDial(peer, m_config.group) ? "1" : "0"));
        a.set("group", m_config.group.name);
        return a;
    }
    if (!mayDial(peer, m_config.group))
        return errorAnswer(RasError::NotPermitted, notAllowedText(m_config.group));
    if (const QByteArray bad = badField(request); !bad.isEmpty())
        return invalid(QStringLiteral("the field %1 holds a control character or is not UTF-8")
                           .arg(QString::fromLatin1(bad)));

    if (verb == "active") {
        return answerOf([&](Message& a, QString* why) {
            QList<RasActiveConnection> list;
            const quint32 code = dialerOf(peer.uid).activeConnections(&list, why);
            a.set("count", quint64(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QByteArray n = QByteArray::number(i);
                a.set("handle-" + n, quint64(list[i].handle));
                a.set("entry-name-" + n, list[i].entryName);
                a.set("book-" + n, phonebookValue(list[i].phonebook));
                a.set("device-" + n, list[i].deviceName);
            }
            return code;
        });
    }

    static const QList<QByteArray> kNetVerbs{"route-table", "create-route", "delete-route",
                                             "arp-table",   "adapters",     "dns-read",
                                             "dns-set",     "dns-restore"};
    if (kNetVerbs.contains(verb))
        return netOperation(session, peer, request);

    if (verb == "leak-guard")
        return setLeakGuard(session, peer, request);

    if (verb == "l2tp-check") {
        // when not, the preparation finds the settings not accessible and the connect dials PPTP
        return answerOf([&](Message&, QString* why) {
            return dialerOf(peer.uid).l2tpAvailable(why) ? quint32(RasError::Success)
                                                         : quint32(RasError::PortNotAvailable);
        });
    }

    static const QList<QByteArray> kHandleVerbs{"hang-up", "status", "projection", "statistics"};
    if (kHandleVerbs.contains(verb)) {
        RasHandle handle = 0;
        Message refused;
        PppRas* ras = ownDialer(peer, request, &handle, &refused);
        if (!ras)
            return refused;
        if (verb == "hang-up") {
            return answerOf([&](Message&, QString* why) {
                const quint32 code = ras->hangUp(handle, why);
                if (code == RasError::Success)
                    m_owners.erase(handle);
                return code;
            });
        }
        if (verb == "status") {
            return answerOf([&](Message& a, QString* why) {
                RasConnectionStatus s;
                const quint32 code = ras->connectionStatus(handle, &s, why);
                a.set("state", quint64(s.state)).set("error", quint64(s.error));
                if (!s.reason.isEmpty())
                    a.set("reason", s.reason);
                return code;
            });
        }
        if (verb == "projection") {
            return answerOf([&](Message& a, QString* why) {
                RasProjection p;
                const quint32 code = ras->projection(handle, &p, why);
                a.set("client", p.clientAddress).set("server", p.serverAddress);
                return code;
            });
        }
        return answerOf([&](Message& a, QString* why) {
            RasStatistics s;
            const quint32 code = ras->statistics(handle, &s, why);
            a.set("sent", quint64(s.bytesSent))
                .set("received", quint64(s.bytesReceived))
                .set("connected-ms", quint64(s.connectedMs));
            return code;
        });
    }

    static const QList<QByteArray> kEntryVerbs{"set-entry",    "get-entry",       "validate-entry",
                                               "delete-entry", "set-credentials", "get-credentials",
                                               "dial"};
    if (!kEntryVerbs.contains(verb))
        return invalid(QStringLiteral("unknown operation %1").arg(QString::fromLatin1(verb)));
    if (!takePhonebook(request))
        return invalid(QStringLiteral("the phonebook must be \"user\" or \"all-users\""));
    for (const char* key : {"user", "password", "domain"}) {
        if (request.value(key).size() > m_config.limits.credentialBytes)
            return invalid(QStringLiteral("the %1 is longer than %2 bytes")
                               .arg(QLatin1String(key))
                               .arg(m_config.limits.credentialBytes));
    }
    if (verb == "dial")
        return startDial(session, peer, request);
    return entryOperation(peer, request);
}

int DialServer::entryCount(std::optional<uid_t> uid) const
{
    // the folders on disk: users of an earlier run count too
    const QDir state(m_config.stateDir);
    int count = 0;
    const QStringList users = uid ? QStringList{QString::number(*uid)}
                                  : state.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        count += filesIn(state.filePath(user + QStringLiteral("/peers"))) +
                 filesIn(state.filePath(user + QStringLiteral("/all-users-peers")));
    }
    return count;
}

Message DialServer::entryOperation(const Peer& peer, const Message& request)
{
    const QByteArray& verb = request.verb;
    const RasPhonebook book = *takePhonebook(request);
    const QString entry = request.text("entry");
    PppRas& ras = dialerOf(peer.uid);

    if (verb == "set-entry") {
        qsizetype bytes = 0;
        for (const auto& [key, value] : request.fields)
            bytes += key.startsWith("entry-") ? value.size() : 0;
        if (bytes > m_config.limits.entryBytes)
            return invalid(
                QStringLiteral("an entry holds at most %1 bytes").arg(m_config.limits.entryBytes));
        RasEntryProperties properties;
        QString why;
        if (!takeProperties(request, &properties, &why))
            return invalid(why);
        // the texts come percent-encoded inside their field: what they decode to counts
        for (const auto& [key, value] : PppPeerFile::propertyFields(properties)) {
            if (!isCleanText(QByteArray::fromPercentEncoding(value)))
                return invalid(QStringLiteral("the entry property %1 holds a control character")
                                   .arg(QString::fromLatin1(key)));
        }
        // a new entry: within the user's and everyone's number
        if (ras.validateEntryName(book, entry) == RasError::Success) {
            if (entryCount(peer.uid) >= m_config.limits.entriesPerUser)
                return errorAnswer(
                    RasError::CannotWritePhonebook,
                    QStringLiteral("a user keeps at most %1 entries; delete one first")
                        .arg(m_config.limits.entriesPerUser));
            if (entryCount(std::nullopt) >= m_config.limits.entries)
                return errorAnswer(
                    RasError::CannotWritePhonebook,
                    QStringLiteral("the dial service keeps at most %1 entries in all")
                        .arg(m_config.limits.entries));
        }
        return answerOf([&](Message&, QString* w) {
            return ras.setEntryProperties(book, entry, properties, w);
        });
    }
    if (verb == "get-entry") {
        return answerOf([&](Message& a, QString* why) {
            RasEntryProperties p;
            const quint32 code = ras.entryProperties(book, entry, &p, why);
            putProperties(a, p);
            return code;
        });
    }
    if (verb == "validate-entry")
        return answerOf(
            [&](Message&, QString* why) { return ras.validateEntryName(book, entry, why); });
    if (verb == "delete-entry")
        return answerOf([&](Message&, QString* why) { return ras.deleteEntry(book, entry, why); });
    if (verb == "set-credentials") {
        return answerOf([&](Message&, QString* why) {
            return ras.setCredentials(book, entry, takeCredentials(request), why);
        });
    }
    return answerOf([&](Message& a, QString* why) {
        RasCredentials c;
        const quint32 code = ras.credentials(book, entry, &c, why);
        putCredentials(a, c);
        return code;
    });
}

Message DialServer::startDial(quint64 session, const Peer& peer, const Message& request)
{
    const DialLimits& limits = m_config.limits;
    // the user's own phonebook first: another user's entry is none of its business
    RasEntryProperties properties;
    QString why;
    const RasPhonebook book = *takePhonebook(request);
    if (const quint32 code =
            dialerOf(peer.uid).entryProperties(book, request.text("entry"), &properties, &why);
        code != RasError::Success)
        return errorAnswer(code, why);
    int own = 0;
    for (const auto& [handle, owner] : m_owners)
        own += owner.uid == peer.uid ? 1 : 0;
    int ownPending = 0;
    for (const auto& [job, pending] : m_pendingDials)
        ownPending += pending.peer.uid == peer.uid ? 1 : 0;
    if (own + ownPending >= limits.dialsPerUser)
        return errorAnswer(RasError::DialAlreadyInProgress,
                           QStringLiteral("a user has at most %1 dials; hang one up first")
                               .arg(limits.dialsPerUser));
    if (int(m_owners.size() + m_pendingDials.size()) >= limits.dials)
        return errorAnswer(RasError::PortNotAvailable,
                           QStringLiteral("the dial service has %1 dials already; try again later")
                               .arg(limits.dials));
    // a link takes the machine's default route: one user's links at a time
    const bool otherDials =
        std::any_of(m_dialers.begin(), m_dialers.end(),
                    [&](const auto& d) {
                        return d.first != peer.uid && d.second->liveConnections() > 0;
                    }) ||
        std::any_of(m_pendingDials.begin(), m_pendingDials.end(),
                    [&](const auto& p) { return p.second.peer.uid != peer.uid; });
    if (otherDials)
        return errorAnswer(RasError::PortNotAvailable,
                           QStringLiteral("another user of this computer has a VPN link up or "
                                          "dialling; its link carries the whole machine's traffic, "
                                          "so one user's links at a time: try again when it has "
                                          "hung up"));

    const QString server = properties.localPhoneNumber;
    in_addr literal{};
    const QByteArray name = server.toUtf8();
    if (!PppPeerFile::isSafeServerAddress(server, &why) || server.contains(u':') ||
        (!name.contains('\0') && ::inet_pton(AF_INET, name.constData(), &literal) == 1))
        return dialNow(session, peer, request);

    if (ownPending >= limits.resolvingPerUser)
        return errorAnswer(RasError::DialAlreadyInProgress,
                           QStringLiteral("%1 server names of this user are being resolved already")
                               .arg(ownPending));
    const quint64 job = m_nextJob++;
    if (!m_resolver.start(job, name, &why))
        return errorAnswer(RasError::PortNotAvailable, why);
    m_pendingDials[job] = PendingDial{session, peer, request, name,
                                      Clock::now() + std::chrono::milliseconds(limits.resolveMs)};
    return Message{};
}

Message DialServer::dialNow(quint64 session, const Peer& peer, const Message& request)
{
    PppRas& ras = dialerOf(peer.uid);
    return answerOf([&](Message& a, QString* why) {
        RasHandle handle = 0;
        const auto notify = [this](RasHandle h, quint16 state, quint32 error) {
            std::lock_guard lock(m_eventMutex);
            m_events.push_back({h, state, error});
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_eventFd, &one, sizeof one);
        };
        const quint32 code = ras.dial(*takePhonebook(request), request.text("entry"),
                                      takeCredentials(request), notify, &handle, why);
        if (code == RasError::Success) {
            m_owners[handle] = Owner{peer.uid, session, std::nullopt};
            a.set("handle", quint64(handle));
        }
        return code;
    });
}

void DialServer::finishResolutions()
{
    const auto now = Clock::now();
    const auto reply = [this](const PendingDial& pending, Message answer) {
        const auto session = m_sessions.find(pending.session);
        if (session == m_sessions.end())
            return;
        if (pending.request.has("id"))
            answer.set("id", pending.request.value("id"));
        queue(session->second, answer);
        writeTo(session->second);
    };
    for (const ResolverJobs::Done& done : m_resolver.takeFinished()) {
        const auto it = m_pendingDials.find(done.job);
        if (it == m_pendingDials.end())
            continue; // its caller stopped waiting
        const PendingDial pending = std::move(it->second);
        m_pendingDials.erase(it);
        if (m_sessions.count(pending.session) == 0)
            continue; // nobody to own the link
        if (!done.address) {
            reply(pending, errorAnswer(RasError::Unreachable, done.why));
            continue;
        }
        m_ledger.provideAddress(pending.name, *done.address);
        Message a;
        try {
            a = dialNow(pending.session, pending.peer, pending.request);
        } catch (const std::exception& e) {
            a = errorAnswer(RasError::PortNotAvailable, QString::fromLocal8Bit(e.what()));
        }
        m_ledger.forgetAddresses();
        reply(pending, a);
    }
    for (auto it = m_pendingDials.begin(); it != m_pendingDials.end();) {
        if (now < it->second.deadline) {
            ++it;
            continue;
        }
        reply(it->second, errorAnswer(RasError::Unreachable,
                                      QStringLiteral("the server %1 was not resolved within %2 s")
                                          .arg(QString::fromUtf8(it->second.name))
                                          .arg(m_config.limits.resolveMs / 1000.0)));
        it = m_pendingDials.erase(it);
    }
}

QList<UserLink> DialServer::linksOf(uid_t uid)
{
    if (m_config.linksOf)
        return m_config.linksOf(uid);
    QList<UserLink> links;
    const auto dialer = m_dialers.find(uid);
    if (dialer == m_dialers.end())
        return links;
    for (const PppUpLink& up : dialer->second->upLinks())
        links.append({up.handle, up.interface, m_ledger.serverPath(up.handle), up.dnsServers});
    return links;
}

int DialServer::routeCount(std::optional<uid_t> uid) const
{
    int count = 0;
    for (const auto& [id, added] : m_routesOf)
        count += !uid || added.uid == *uid ? int(added.rows.size()) : 0;
    return count;
}

Message DialServer::netOperation(quint64 session, const Peer& peer, const Message& request)
{
    const QByteArray& verb = request.verb;
    QString why;
    Message a = ok();
    const bool dnsVerb = verb.startsWith("dns-");
    if ((dnsVerb && !m_config.dns) || (!dnsVerb && !m_config.ipHelper))
        return errorAnswer(
            RasError::PortNotAvailable,
            QStringLiteral("this dial service does not change %1")
                .arg(dnsVerb ? QStringLiteral("DNS servers") : QStringLiteral("routes")));
    bool done = false;
    if (verb == "route-table") {
        QList<RouteRow> rows;
        done = m_config.ipHelper->routeTable(&rows, &why);
        putRoutes(a, rows);
    } else if (verb == "create-route" || verb == "delete-route") {
        RouteRow row;
        if (!takeRoute(request, "route", &row))
            return invalid(QStringLiteral("a route is 14 numbers separated by commas"));
        if (verb == "create-route")
            return createRoute(session, peer, row);
        // only a route this user added: the machine's own routes are not theirs to take
        const auto same = [&row](const RouteRow& r) {
            return r.destination == row.destination && r.mask == row.mask &&
                   r.nextHop == row.nextHop && r.interfaceIndex == row.interfaceIndex &&
                   r.metric1 == row.metric1;
        };
        for (auto& [id, added] : m_routesOf) {
            const auto it = std::find_if(added.rows.begin(), added.rows.end(), same);
            if (added.uid != peer.uid || it == added.rows.end())
                continue;
            done = m_config.ipHelper->deleteRoute(*it, &why);
            if (done) {
                m_routeJournal.removed(*it);
                added.rows.erase(it);
                compactRouteJournal();
            }
            break;
        }
        if (!done && why.isEmpty())
            return notPermitted(QStringLiteral("the route was not added by this user through the "
                                               "dial service"));
    } else if (verb == "arp-table") {
        QList<ArpRow> rows;
        done = m_config.ipHelper->arpTable(&rows, &why);
        putArpRows(a, rows);
    } else if (verb == "adapters") {
        QList<AdapterInfo> adapters;
        done = m_config.ipHelper->adapters(&adapters, &why);
        putAdapters(a, adapters);
    } else if (verb == "dns-read") {
        const QByteArray adapter = request.value("adapter");
        if (!isInterfaceName(adapter) || ::if_nametoindex(adapter.constData()) == 0)
            return invalid(
                QStringLiteral("there is no interface \"%1\"").arg(QString::fromUtf8(adapter)));
        AdapterDnsServers servers;
        done = m_config.dns->read(QString::fromUtf8(adapter), &servers, &why);
        putDnsServers(a, servers);
    } else if (verb == "dns-restore") {
        // what this user set, in any of its sessions; nobody else's
        undoDns([&](quint64, const DnsChange& c) { return c.uid == peer.uid && c.link == 0; });
        return ok();
    } else {
        return setDns(session, peer, request);
    }
    return done ? a : errorAnswer(RasError::PortNotAvailable, why);
}

Message DialServer::createRoute(quint64 session, const Peer& peer, const RouteRow& row)
{
    const DialLimits& limits = m_config.limits;
    if (routeCount(peer.uid) >= limits.routesPerUser)
        return errorAnswer(
            RasError::PortNotAvailable,
            QStringLiteral("a user adds at most %1 routes").arg(limits.routesPerUser));
    if (routeCount(std::nullopt) >= limits.routes)
        return errorAnswer(
            RasError::PortNotAvailable,
            QStringLiteral("the dial service adds at most %1 routes in all").arg(limits.routes));
    const int prefix = prefixLength(row.mask);
    if (prefix < 0)
        return invalid(QStringLiteral("the mask %1 is not contiguous").arg(addressText(row.mask)));
    if ((row.destination & ~row.mask) != 0)
        return invalid(QStringLiteral("the destination %1 has bits outside its mask")
                           .arg(addressText(row.destination)));
    if (prefix == 0)
        return notPermitted(QStringLiteral("the default route is the dial's own"));
    const QList<UserLink> links = linksOf(peer.uid);
    if (links.isEmpty())
        return notPermitted(QStringLiteral("routes are added only while your VPN link is up"));
    const bool throughOwnLink =
        row.interfaceIndex != 0 && std::any_of(links.begin(), links.end(), [&](const UserLink& l) {
            const bool viaLink =
                ::if_nametoindex(l.interface.toUtf8().constData()) == row.interfaceIndex;
            const bool viaServerGateway =
                l.serverPath && l.serverPath->gateway.s_addr != 0 &&
                l.serverPath->gateway.s_addr == row.nextHop &&
                quint32(l.serverPath->interfaceIndex) == row.interfaceIndex;
            return viaLink || viaServerGateway;
        });
    if (!throughOwnLink)
        return notPermitted(QStringLiteral("a route goes through your VPN link or through the "
                                           "gateway your VPN server's route takes"));
    for (const auto& [handle, server] : m_ledger.servers()) {
        const auto owner = m_owners.find(handle);
        const bool others = owner == m_owners.end() || owner->second.uid != peer.uid;
        if (others && (server.s_addr & row.mask) == row.destination)
            return notPermitted(QStringLiteral("the route would cover the VPN server of another "
                                               "user's link"));
    }
    QString why;
    if (!m_config.ipHelper->createRoute(row, &why))
        return errorAnswer(RasError::PortNotAvailable, why);
    AddedRoutes& added = m_routesOf[session];
    added.uid = peer.uid;
    added.rows.append(row);
    m_routeJournal.added(row);
    return ok();
}

Message DialServer::setDns(quint64 session, const Peer& peer, const Message& request)
{
    const QByteArray adapter = request.value("adapter");
    const QList<UserLink> links = linksOf(peer.uid);
    const bool ownLink = std::any_of(links.begin(), links.end(), [&](const UserLink& l) {
        return l.interface.toUtf8() == adapter;
    });
    if (!isInterfaceName(adapter) || !ownLink)
        return notPermitted(
            QStringLiteral("DNS servers are set only on your own VPN link while it is up"));
    if (::if_nametoindex(adapter.constData()) == 0)
        return invalid(
            QStringLiteral("there is no interface \"%1\"").arg(QString::fromUtf8(adapter)));
    const QByteArray list = request.value("servers");
    const QString name = QString::fromUtf8(adapter);
    if (list.isEmpty()) {
        undoDns([&](quint64, const DnsChange& c) {
            return c.uid == peer.uid && c.adapter == name && c.link == 0;
        });
        return ok();
    }
    QStringList servers;
    for (const QByteArray& server : list.split(',')) {
        if (!isCanonicalAddress(server))
            return invalid(QStringLiteral("not a server address in its usual form: %1")
                               .arg(QString::fromUtf8(server)));
        servers << QString::fromLatin1(server);
    }
    if (servers.size() > m_config.limits.dnsServers)
        return invalid(QStringLiteral("at most %1 DNS servers").arg(m_config.limits.dnsServers));
    QString why;
    if (!setLinkServers(name, servers, &why))
        return errorAnswer(RasError::PortNotAvailable, why);
    m_dnsOf[{session, name}] = DnsChange{peer.uid, name, servers, ++m_dnsOrder};
    return ok();
}

void DialServer::undoDns(const std::function<bool(quint64, const DnsChange&)>& match)
{
    QStringList adapters;
    for (auto it = m_dnsOf.begin(); it != m_dnsOf.end();) {
        if (!match(it->first.first, it->second)) {
            ++it;
            continue;
        }
        adapters << it->second.adapter;
        it = m_dnsOf.erase(it);
    }
    if (adapters.isEmpty() || !m_config.dns)
        return;
    QString why;
    if (m_dnsOf.empty()) {
        // nobody's change is left: the originals come back
        if (!m_config.dns->restoreLeftovers(&why))
            qWarning().noquote() << "putting the DNS servers back:" << why;
        return;
    }
    // what the others set stays, and shows where it was hidden
    const auto latest = [&](const QString& adapter) {
        const DnsChange* found = nullptr;
        for (const auto& [key, change] : m_dnsOf) {
            if ((m_config.dnsOneList || change.adapter == adapter) &&
                (!found || change.order > found->order))
                found = &change;
        }
        return found;
    };
    adapters.removeDuplicates();
    if (m_config.dnsOneList)
        adapters = QStringList{adapters.first()};
    for (const QString& adapter : adapters) {
        const DnsChange* other = latest(adapter);
        const bool done = other ? setLinkServers(other->adapter, other->servers, &why)
                                : m_config.dns->setServers(adapter, {}, &why);
        if (!done)
            qWarning().noquote() << "putting the DNS servers of" << adapter << "back:" << why;
    }
}

void DialServer::undoRoutes(const std::function<bool(quint64, uid_t)>& match)
{
    QString why;
    for (auto it = m_routesOf.begin(); it != m_routesOf.end();) {
        if (!match(it->first, it->second.uid)) {
            ++it;
            continue;
        }
        for (const RouteRow& row : it->second.rows) {
            // a route through a link that is gone went with it
            if (m_config.ipHelper && !m_config.ipHelper->deleteRoute(row, &why))
                qInfo().noquote() << "removing a route its client left:" << why;
            m_routeJournal.removed(row);
        }
        it = m_routesOf.erase(it);
    }
    compactRouteJournal();
}

void DialServer::compactRouteJournal()
{
    // most of its lines undone by later ones: start over with the routes that are left
    const int live = routeCount(std::nullopt);
    if (live != 0 && !m_routeJournal.wantsRewrite(live))
        return;
    QList<RouteRow> all;
    for (const auto& [id, added] : m_routesOf)
        all += added.rows;
    m_routeJournal.rewrite(all);
}

void DialServer::enforceLinkScope()
{
    std::set<uid_t> users;
    for (const auto& [id, added] : m_routesOf)
        users.insert(added.uid);
    for (const auto& [key, change] : m_dnsOf)
        users.insert(change.uid);
    for (const uid_t uid : users) {
        if (!linksOf(uid).isEmpty())
            continue;
        undoRoutes([uid](quint64, uid_t owner) { return owner == uid; });
        undoDns([uid](quint64, const DnsChange& c) { return c.uid == uid; });
    }
}

void DialServer::undoSessionChanges(quint64 session)
{
    undoRoutes([session](quint64 id, uid_t) { return id == session; });
    undoDns([session](quint64 id, const DnsChange&) { return id == session; });
}

void DialServer::run(int stopFd)
{
    for (const QString& undone : m_ledger.undoLeftovers())
        qInfo().noquote() << "left by an earlier run:" << undone;
    // the private files of its L2TP dials, now that their processes are gone
    L2tpDialFiles::removeLeftovers(m_config.dialer.l2tp.runtimeDir);
    QString why;
    if (m_config.ipHelper) {
        for (const RouteRow& row : m_routeJournal.load()) {
            if (!m_config.ipHelper->deleteRoute(row, &why))
                qInfo().noquote() << "a route an earlier run added is gone:" << why;
        }
        m_routeJournal.rewrite({});
    }
    if (m_config.dns && !m_config.dns->restoreLeftovers(&why))
        qWarning().noquote() << "putting back the DNS servers of an earlier run:" << why;
    restoreLeakGuard();
    // callers are taken in bursts until none is left: the socket must not block then
    ::fcntl(m_config.listenFd, F_SETFL, ::fcntl(m_config.listenFd, F_GETFL) | O_NONBLOCK);
    const DialLimits& limits = m_config.limits;
    for (;;) {
        std::vector<pollfd> fds{{stopFd, POLLIN, 0},
                                {m_config.listenFd, POLLIN, 0},
                                {m_eventFd, POLLIN, 0},
                                {m_resolver.wakeFd(), POLLIN, 0}};
        constexpr std::size_t kFirstSession = 4;
        std::vector<quint64> ids;
        for (const auto& [id, s] : m_sessions) {
            // a peer that does not take its answers is not heard until it does
            const bool hear = !s.closing && s.output.size() < limits.pauseReadingAt;
            fds.push_back(
                {s.fd, short((hear ? POLLIN : 0) | (s.output.isEmpty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), nextTimeoutMs()) < 0 && errno != EINTR) {
            qWarning().noquote() << systemError(QStringLiteral("poll"), errno);
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[2].revents != 0) {
            quint64 count;
            [[maybe_unused]] const ssize_t n = ::read(m_eventFd, &count, sizeof count);
            deliverEvents();
        }
        finishResolutions();
        const auto now = Clock::now();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto it = m_sessions.find(ids[i]);
            if (it == m_sessions.end())
                continue;
            Session& s = it->second;
            const short revents = fds[kFirstSession + i].revents;
            if (revents & POLLOUT) {
                writeTo(s);
                serveFrames(s); // what waited for room in the queue
            }
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(s);
            const bool idle =
                !s.member && now - s.lastHeard >= std::chrono::milliseconds(limits.outsiderIdleMs);
            const bool stalled = !s.output.isEmpty() &&
                                 (now - s.lastTaken >= std::chrono::milliseconds(limits.stallMs) ||
                                  s.output.size() > limits.maxQueued);
            if (s.gone || idle || stalled || (s.closing && s.output.isEmpty()))
                close(s);
        }
        if (fds[1].revents != 0)
            accept();
        hangUpOrphans();
        enforceLinkScope();
        followLinkDns();
        followLeakGuard();
    }
}

bool DialServer::roomFor(const Peer& peer, bool member) const
{
    const DialLimits& limits = m_config.limits;
    int ownSessions = 0;
    int sameKind = 0;
    for (const auto& [id, s] : m_sessions) {
        ownSessions += s.peer.uid == peer.uid ? 1 : 0;
        sameKind += s.member == member ? 1 : 0;
    }
    // an outsider needs one place to learn it is not allowed
    const int perUser = member ? limits.sessionsPerUser : std::min(limits.sessionsPerUser, 2);
    return ownSessions < perUser &&
           sameKind < (member ? limits.memberSessions : limits.outsiderSessions);
}

void DialServer::accept()
{
    // a burst of callers is taken in one go, so a member's connect does not wait behind it
    for (int i = 0; i < 64; ++i) {
        const int fd = ::accept4(m_config.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        QString why;
        const std::optional<Peer> peer = socketPeer(fd, &why);
        const bool member = peer && mayDial(*peer, m_config.group);
        if (!peer || !roomFor(*peer, member)) {
            // said once, then every thousandth time: a flood must not fill the journal
            if (m_turnedAway++ % 1000 == 0)
                qWarning().noquote()
                    << "a caller was turned away:"
                    << (peer ? QStringLiteral("uid %1 has too many sessions").arg(peer->uid) : why)
                    << QStringLiteral("(%1 so far)").arg(m_turnedAway);
            ::close(fd);
            continue;
        }
        const quint64 id = m_nextSession++;
        Session& s = m_sessions[id];
        s.id = id;
        s.fd = fd;
        s.peer = *peer;
        s.member = member;
        s.lastHeard = s.lastTaken = Clock::now();
    }
}

void DialServer::readFrom(Session& s)
{
    char buffer[4096];
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        s.gone = true;
        return;
    }
    if (n < 0 || s.closing)
        return;
    s.lastHeard = Clock::now();
    s.reader.append(buffer, n);
    serveFrames(s);
    writeTo(s);
}

void DialServer::serveFrames(Session& s)
{
    QByteArray payload;
    while (!s.closing && s.output.size() < m_config.limits.pauseReadingAt) {
        const FrameReader::Result r = s.reader.next(&payload);
        if (r == FrameReader::Result::NeedMore)
            break;
        if (r == FrameReader::Result::TooLarge) {
            queue(s, invalid(QStringLiteral("a request is larger than %1 bytes; the session ends")
                                 .arg(kMaxPayload)));
            s.closing = true;
            break;
        }
        QString why;
        const std::optional<Message> request = parse(payload, &why);
        const Message a = request ? answer(s.id, s.peer, *request) : invalid(why);
        if (!a.verb.isEmpty())
            queue(s, a);
        // an outsider has its answer once it asked for more than the version
        if (!s.member && (!request || request->verb != "version"))
            s.closing = true;
    }
}

void DialServer::queue(Session& s, const Message& answer)
{
    if (s.output.isEmpty())
        s.lastTaken = Clock::now();
    s.output += frame(encode(answer));
}

void DialServer::writeTo(Session& s)
{
    while (!s.output.isEmpty()) {
        const ssize_t n =
            ::send(s.fd, s.output.constData(), std::size_t(s.output.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno != EAGAIN) {
                s.output.clear();
                s.gone = true;
            }
            return;
        }
        s.output.remove(0, n);
        s.lastTaken = Clock::now();
    }
}

void DialServer::close(Session& s)
{
    // what it dialled and did not hang up goes after the grace period
    for (auto& [handle, owner] : m_owners) {
        if (owner.session == s.id && !owner.orphanedAt)
            owner.orphanedAt = Clock::now();
    }
    const bool changed = m_routesOf.count(s.id) != 0 ||
                         std::any_of(m_dnsOf.begin(), m_dnsOf.end(),
                                     [&](const auto& d) { return d.first.first == s.id; });
    if (changed)
        m_closedSessions[s.id] = Clock::now();
    ::close(s.fd);
    m_sessions.erase(s.id);
}

void DialServer::deliverEvents()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_eventMutex);
        events.swap(m_events);
    }
    for (const Event& e : events) {
        const auto owner = m_owners.find(e.handle);
        if (owner == m_owners.end())
            continue;
        const auto session = m_sessions.find(owner->second.session);
        if (session == m_sessions.end())
            continue;
        Message event{"event", {}};
        event.set("handle", quint64(e.handle))
            .set("state", quint64(e.state))
            .set("error", quint64(e.error));
        queue(session->second, event);
        writeTo(session->second); // a session gone meanwhile is closed by the loop
    }
}

void DialServer::hangUpOrphans()
{
    const auto now = Clock::now();
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        const Owner& owner = it->second;
        if (!owner.orphanedAt ||
            now - *owner.orphanedAt < std::chrono::milliseconds(m_config.graceMs)) {
            ++it;
            continue;
        }
        QString why;
        if (dialerOf(owner.uid).hangUp(it->first, &why) != RasError::Success)
            qWarning().noquote() << "hanging up a connection its client left:" << why;
        it = m_owners.erase(it);
    }
    for (auto it = m_closedSessions.begin(); it != m_closedSessions.end();) {
        if (now - it->second < std::chrono::milliseconds(m_config.graceMs)) {
            ++it;
            continue;
        }
        undoSessionChanges(it->first);
        it = m_closedSessions.erase(it);
    }
}

int DialServer::nextTimeoutMs() const
{
    int timeout = -1;
    const auto now = Clock::now();
    const auto consider = [&](Clock::time_point at) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
        const int ms = int(std::clamp<qint64>(left, 0, 60000)) + 1;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    const auto grace = std::chrono::milliseconds(m_config.graceMs);
    for (const auto& [handle, owner] : m_owners) {
        if (owner.orphanedAt)
            consider(*owner.orphanedAt + grace);
    }
    for (const auto& [session, since] : m_closedSessions)
        consider(since + grace);
    for (const auto& [job, pending] : m_pendingDials)
        consider(pending.deadline);
    if (const auto guard = leakGuardDeadline())
        consider(*guard);
    for (const auto& [id, s] : m_sessions) {
        if (!s.member)
            consider(s.lastHeard + std::chrono::milliseconds(m_config.limits.outsiderIdleMs));
        if (!s.output.isEmpty())
            consider(s.lastTaken + std::chrono::milliseconds(m_config.limits.stallMs));
    }
    return timeout;
}

} // namespace pxn::dial
