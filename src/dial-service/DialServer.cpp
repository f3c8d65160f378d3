#include "dial-service/DialServer.h"

#include "dial-service/NetMessages.h"
#include "platform/linux/SystemError.h"

#include <QDir>
#include <QFile>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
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

// Runs a dialer call and turns its code and reason into an answer.
template <typename Call>
Message answerOf(Call call)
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

} // namespace

DialServer::DialServer(DialServerConfig config)
    : m_config(std::move(config)),
      m_ledger(m_config.runtimeDir + QStringLiteral("/links"), m_config.dialer.killAfterMs,
               m_config.hostRoutes),
      m_routeRecord(m_config.runtimeDir + QStringLiteral("/routes")),
      m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_config.dialer.hooks = &m_ledger;
}

DialServer::~DialServer()
{
    for (auto& [id, s] : m_sessions)
        ::close(s.fd);
    std::set<quint64> changed(m_dnsSetters);
    for (const auto& [id, added] : m_routesOf)
        changed.insert(id);
    for (const quint64 id : changed)
        undoSessionChanges(id);
    // each dialer ends its pppds and waits for them
    m_dialers.clear();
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
    Message a = dispatch(session, peer, request);
    if (request.has("id"))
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

    static const QList<QByteArray> kEntryVerbs{"set-entry",       "get-entry",
                                               "validate-entry",  "delete-entry",
                                               "set-credentials", "get-credentials",
                                               "dial"};
    if (!kEntryVerbs.contains(verb))
        return invalid(QStringLiteral("unknown operation %1").arg(QString::fromLatin1(verb)));
    const std::optional<RasPhonebook> book = takePhonebook(request);
    if (!book)
        return invalid(QStringLiteral("the phonebook must be \"user\" or \"all-users\""));
    const QString entry = request.text("entry");
    PppRas& ras = dialerOf(peer.uid);

    if (verb == "set-entry") {
        RasEntryProperties properties;
        QString why;
        if (!takeProperties(request, &properties, &why))
            return invalid(why);
        return answerOf([&](Message&, QString* w) {
            return ras.setEntryProperties(*book, entry, properties, w);
        });
    }
    if (verb == "get-entry") {
        return answerOf([&](Message& a, QString* why) {
            RasEntryProperties p;
            const quint32 code = ras.entryProperties(*book, entry, &p, why);
            putProperties(a, p);
            return code;
        });
    }
    if (verb == "validate-entry")
        return answerOf([&](Message&, QString* why) { return ras.validateEntryName(*book, entry, why); });
    if (verb == "delete-entry")
        return answerOf([&](Message&, QString* why) { return ras.deleteEntry(*book, entry, why); });
    if (verb == "set-credentials") {
        return answerOf([&](Message&, QString* why) {
            return ras.setCredentials(*book, entry, takeCredentials(request), why);
        });
    }
    if (verb == "get-credentials") {
        return answerOf([&](Message& a, QString* why) {
            RasCredentials c;
            const quint32 code = ras.credentials(*book, entry, &c, why);
            putCredentials(a, c);
            return code;
        });
    }
    // dial
    return answerOf([&](Message& a, QString* why) {
        RasHandle handle = 0;
        const auto notify = [this](RasHandle h, quint16 state, quint32 error) {
            std::lock_guard lock(m_eventMutex);
            m_events.push_back({h, state, error});
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_eventFd, &one, sizeof one);
        };
        const quint32 code = ras.dial(*book, entry, takeCredentials(request), notify, &handle, why);
        if (code == RasError::Success) {
            m_owners[handle] = Owner{peer.uid, session, std::nullopt};
            a.set("handle", quint64(handle));
        }
        return code;
    });
}

Message DialServer::netOperation(quint64 session, const Peer& peer, const Message& request)
{
    const QByteArray& verb = request.verb;
    QString why;
    Message a = ok();
    const bool dnsVerb = verb.startsWith("dns-");
    if ((dnsVerb && !m_config.dns) || (!dnsVerb && !m_config.ipHelper))
        return errorAnswer(RasError::PortNotAvailable,
                           QStringLiteral("this dial service does not change %1")
                               .arg(dnsVerb ? QStringLiteral("DNS servers")
                                            : QStringLiteral("routes")));
    bool done = false;
    if (verb == "route-table") {
        QList<RouteRow> rows;
        done = m_config.ipHelper->routeTable(&rows, &why);
        putRoutes(a, rows);
    } else if (verb == "create-route" || verb == "delete-route") {
        RouteRow row;
        if (!takeRoute(request, "route", &row))
            return invalid(QStringLiteral("a route is 14 numbers separated by commas"));
        if (verb == "create-route") {
            done = m_config.ipHelper->createRoute(row, &why);
            if (done) {
                m_routesOf[session].uid = peer.uid;
                m_routesOf[session].rows.append(row);
            }
        } else {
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
                if (done)
                    added.rows.erase(it);
                break;
            }
            if (!done && why.isEmpty())
                return errorAnswer(RasError::NotPermitted,
                                   QStringLiteral("not allowed: the route was not added by this "
                                                  "user through the dial service"));
        }
        recordRoutes();
    } else if (verb == "arp-table") {
        QList<ArpRow> rows;
        done = m_config.ipHelper->arpTable(&rows, &why);
        putArpRows(a, rows);
    } else if (verb == "adapters") {
        QList<AdapterInfo> adapters;
        done = m_config.ipHelper->adapters(&adapters, &why);
        putAdapters(a, adapters);
    } else if (verb == "dns-read") {
        AdapterDnsServers servers;
        done = m_config.dns->read(request.text("adapter"), &servers, &why);
        putDnsServers(a, servers);
    } else if (verb == "dns-restore") {
        done = m_config.dns->restoreLeftovers(&why);
        if (done)
            m_dnsSetters.erase(session);
    } else {
        const QString servers = request.text("servers");
        done = m_config.dns->setServers(request.text("adapter"),
                                        servers.isEmpty() ? QStringList() : servers.split(u','),
                                        &why);
        if (done)
            m_dnsSetters.insert(session);
    }
    return done ? a : errorAnswer(RasError::PortNotAvailable, why);
}

void DialServer::undoSessionChanges(quint64 session)
{
    QString why;
    for (const RouteRow& row : m_routesOf[session].rows) {
        if (!m_config.ipHelper->deleteRoute(row, &why))
            qWarning().noquote() << "removing a route its client left:" << why;
    }
    m_routesOf.erase(session);
    recordRoutes();
    // the resolver file holds one list for all: it goes back as it was before any change
    if (m_dnsSetters.erase(session) != 0 && !m_config.dns->restoreLeftovers(&why))
        qWarning().noquote() << "putting the DNS servers back:" << why;
}

void DialServer::recordRoutes()
{
    QList<RouteRow> all;
    for (const auto& [id, added] : m_routesOf)
        all += added.rows;
    QString why;
    if (!m_routeRecord.store(all, &why))
        qWarning().noquote() << why;
}

void DialServer::run(int stopFd)
{
    for (const QString& undone : m_ledger.undoLeftovers())
        qInfo().noquote() << "left by an earlier run:" << undone;
    // the private files of its L2TP dials, now that their processes are gone
    L2tpDialFiles::removeLeftovers(m_config.dialer.l2tp.runtimeDir);
    QString why;
    if (m_config.ipHelper) {
        for (const RouteRow& row : m_routeRecord.load()) {
            if (!m_config.ipHelper->deleteRoute(row, &why))
                qInfo().noquote() << "a route an earlier run added is gone:" << why;
        }
        m_routeRecord.store({}, &why);
    }
    if (m_config.dns && !m_config.dns->restoreLeftovers(&why))
        qWarning().noquote() << "putting back the DNS servers of an earlier run:" << why;
    for (;;) {
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {m_config.listenFd, POLLIN, 0}, {m_eventFd, POLLIN, 0}};
        std::vector<quint64> ids;
        for (const auto& [id, s] : m_sessions) {
            fds.push_back({s.fd, short(POLLIN | (s.output.isEmpty() ? 0 : POLLOUT)), 0});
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
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto it = m_sessions.find(ids[i]);
            if (it == m_sessions.end())
                continue;
            Session& s = it->second;
            const short revents = fds[3 + i].revents;
            if (revents & POLLOUT)
                writeTo(s);
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(s);
            if (s.gone || (s.closing && s.output.isEmpty()))
                close(s);
        }
        if (fds[1].revents != 0)
            accept();
        hangUpOrphans();
    }
}

void DialServer::accept()
{
    const int fd = ::accept4(m_config.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    QString why;
    const std::optional<Peer> peer = socketPeer(fd, &why);
    if (!peer || int(m_sessions.size()) >= m_config.maxSessions) {
        qWarning().noquote() << "a caller was turned away:"
                             << (peer ? QStringLiteral("too many sessions") : why);
        ::close(fd);
        return;
    }
    const quint64 id = m_nextSession++;
    Session& s = m_sessions[id];
    s.id = id;
    s.fd = fd;
    s.peer = *peer;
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
    s.reader.append(buffer, n);
    QByteArray payload;
    for (;;) {
        const FrameReader::Result r = s.reader.next(&payload);
        if (r == FrameReader::Result::NeedMore)
            break;
        if (r == FrameReader::Result::TooLarge) {
            s.output += frame(encode(invalid(
                QStringLiteral("a request is larger than %1 bytes; the session ends").arg(kMaxPayload))));
            s.closing = true;
            break;
        }
        QString why;
        const std::optional<Message> request = parse(payload, &why);
        const Message a = request ? answer(s.id, s.peer, *request) : invalid(why);
        s.output += frame(encode(a));
    }
    writeTo(s);
}

void DialServer::writeTo(Session& s)
{
    while (!s.output.isEmpty()) {
        const ssize_t n = ::send(s.fd, s.output.constData(), std::size_t(s.output.size()), MSG_NOSIGNAL);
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
    }
}

void DialServer::close(Session& s)
{
    // what it dialled and did not hang up goes after the grace period
    for (auto& [handle, owner] : m_owners) {
        if (owner.session == s.id && !owner.orphanedAt)
            owner.orphanedAt = Clock::now();
    }
    if (m_routesOf.count(s.id) != 0 || m_dnsSetters.count(s.id) != 0)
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
        event.set("handle", quint64(e.handle)).set("state", quint64(e.state)).set("error", quint64(e.error));
        session->second.output += frame(encode(event));
        writeTo(session->second); // a session gone meanwhile is closed by the loop
    }
}

void DialServer::hangUpOrphans()
{
    const auto now = Clock::now();
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        const Owner& owner = it->second;
        if (!owner.orphanedAt || now - *owner.orphanedAt < std::chrono::milliseconds(m_config.graceMs)) {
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
    const auto consider = [&](Clock::time_point since) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              since + std::chrono::milliseconds(m_config.graceMs) - now)
                              .count();
        const int ms = int(std::max<qint64>(0, left)) + 1;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    for (const auto& [handle, owner] : m_owners) {
        if (owner.orphanedAt)
            consider(*owner.orphanedAt);
    }
    for (const auto& [session, since] : m_closedSessions)
        consider(since);
    return timeout;
}

} // namespace pxn::dial
