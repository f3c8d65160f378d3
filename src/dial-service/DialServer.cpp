/*
 * Serves callers from one poll loop: it accepts their sockets, reads framed requests, checks each
 * against a table of verbs and gates, and queues the handler's answer on the session. Every user
 * has a separate dialer, and m_owners ties a dial to the user and session that started it, which
 * is how one user is kept from another's links. A dial to a host name is answered later, when the
 * resolver is done. Dialer callbacks only store an event under a lock and wake the loop through an
 * eventfd, so the other maps are used without one. What a closed session leaves behind is undone
 * after a grace period.
 */
#include "dial-service/DialServer.h"

#include "dial-protocol/NetMessages.h"
#include "dial-service/ServiceLog.h"
#include "dial-service/WireValues.h"
#include "platform/RasPropertyFields.h"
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

// The span of handle numbers set aside for one user's dialer. Since dialers start at different
// multiples of it, a handle can serve as the key of m_owners without the uid beside it.
constexpr RasHandle kHandleRange = RasHandle(1) << 32;

Message ok()
{
    return Message{verb::ok, {}};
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
    // Fields that the call put into the answer are dropped when the code is not Success. Handlers
    // rely on this and fill in their results before they know whether the call worked.
    return code == RasError::Success ? answer : errorAnswer(code, why);
}

bool makePrivateFolder(const QString& path)
{
    // mkpath also succeeds when the folder is there already, so the mode below is set again on
    // each call and narrows a folder that was made with wider rights. Only the last folder of the
    // path gets the mode.
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

int filesIn(const QString& folder)
{
    // Hidden and system files count as well, so an entry whose name starts with a dot is not
    // missed. A folder that does not exist lists nothing and gives 0.
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

QString addressText(quint32 networkOrder)
{
    // in_addr holds network byte order too, so the value goes in without a swap.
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
        // Decoding replaces malformed bytes with U+FFFD, so encoding again gives different bytes:
        // a lone 0xFF comes back as three bytes and the comparison fails. Only well-formed UTF-8
        // survives the round trip unchanged.
        const bool fine = key == field::password
                              ? !value.contains('\0') && QString::fromUtf8(value).toUtf8() == value
                              : isCleanText(value);
        if (!fine)
            return key;
    }
    // An empty key means that every field passed.
    return {};
}

} // namespace

// Members are initialised in the order of their declaration, not of this list, so m_config has to
// be declared before the members that are built from it here.
DialServer::DialServer(DialServerConfig config)
    : m_config(std::move(config)), m_ledger(m_config.runtimeDir + QStringLiteral("/links"),
                                            m_config.dialer.killAfterMs, m_config.hostRoutes),
      m_resolver(m_config.resolve, m_config.limits.resolving),
      m_routeJournal(m_config.runtimeDir + QStringLiteral("/routes")),
      m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // dialerOf() copies this configuration into every dialer, so all of them report to the one
    // ledger. The ledger must therefore outlive the dialers.
    m_config.dialer.hooks = &m_ledger;
    // a link that ended wakes the loop: its user's routes and DNS servers may have to go
    m_ledger.setEndedHook([fd = m_eventFd] {
        // The hook holds the descriptor by value and touches nothing else of the server. Several
        // writes before the loop reads add up in the eventfd's counter and cause a single wake-up.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    });
}

DialServer::~DialServer()
{
    // The order of the teardown matters: routes and DNS changes are undone while the dialers still
    // exist, then the links end. The eventfd stays open until the dialers are gone, because their
    // callbacks write to it.
    for (auto& [id, s] : m_sessions)
        ::close(s.fd);
    undoRoutes([](quint64, uid_t) { return true; });
    undoDns([](quint64, const DnsChange&) { return true; });
    // each dialer ends its pppds and waits for them
    m_dialers.clear();
    followLeakGuard(); // without links: a kill switch that holds stays, the rest goes
    // The hook is taken away before its descriptor is closed. A late call would otherwise write to
    // a closed descriptor, or to another file that was given the same number.
    m_ledger.setEndedHook({});
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

// Returns the user's dialer and makes it on first use. The map holds pointers, so a returned
// reference stays good when other users are added; dialers are removed only in the destructor.
PppRas& DialServer::dialerOf(uid_t uid)
{
    auto it = m_dialers.find(uid);
    if (it != m_dialers.end())
        return *it->second;
    const QString home = m_config.stateDir + QStringLiteral("/%1").arg(uid);
    // A failure here is only logged and the dialer is made all the same, so the caller learns of
    // it from whatever later operation needs the folder.
    if (!makePrivateFolder(home))
        qCWarning(lcDialService).noquote()
            << LogSubject{{}, uid, {}} << "cannot make the private folder" << home;
    PppRasConfig c = m_config.dialer;
    c.userPeersDir = home + QStringLiteral("/peers");
    c.allUsersPeersDir = home + QStringLiteral("/all-users-peers");
    // The first user's handles start at 0x100000100 and the second's at 0x200000100. The count of
    // dialers gives a fresh range each time only because no dialer is dropped while the service
    // runs.
    c.firstHandle = kHandleRange * (m_dialers.size() + 1) + 0x100;
    return *m_dialers.emplace(uid, std::make_unique<PppRas>(c)).first->second;
}

// Finds the dialer for the handle in a request, or fills in the error and returns null. The handle
// is written in both cases, as 0 when the request has none.
PppRas* DialServer::ownDialer(const Peer& peer, const Message& request, RasHandle* handle,
                              Message* error)
{
    const std::optional<quint64> number = request.number(field::handle);
    *handle = number ? RasHandle(*number) : 0;
    const auto owner = m_owners.find(*handle);
    // another user's connection looks like none at all
    if (owner == m_owners.end() || owner->second.uid != peer.uid) {
        // An unknown handle and one of another user take this same path, so the answer does not
        // reveal that the other connection exists.
        QString why;
        *error = errorAnswer(rasNoConnection(*handle, &why), why);
        return nullptr;
    }
    return &dialerOf(peer.uid);
}

// Wraps dispatch() so that an exception turns into an error answer for this one request instead of
// ending the loop.
Message DialServer::answer(quint64 session, const Peer& peer, const Message& request)
{
    Message a;
    try {
        a = dispatch(session, peer, request);
    } catch (const std::exception& e) {
        // whatever one request runs into, the service goes on for everyone
        qCWarning(lcDialService).noquote()
            << LogSubject{session, peer.uid, request.number(field::handle)}
            << "a request failed:" << e.what();
        a = errorAnswer(RasError::PortNotAvailable,
                        QStringLiteral("the dial service could not serve the request: %1")
                            .arg(QString::fromLocal8Bit(e.what())));
    }
    // The id lets the caller match answers to requests. An empty verb means that there is no
    // answer yet; finishResolutions() then sets the id itself when it replies.
    if (!a.verb.isEmpty() && request.has(field::id))
        a.set(field::id, request.value(field::id));
    return a;
}

namespace {

// What a verb needs checked before its handler runs.
enum class Gate
{
    Open,   // anyone may ask
    Member, // a caller the service serves, with clean fields
    Handle, // and the dial named by "handle" is the caller's own
    Entry,  // and a phonebook and credentials within their bounds
    Routes, // and a service that changes routes
    Dns     // and a service that changes DNS servers
};

} // namespace

Message DialServer::dispatch(quint64 session, const Peer& peer, const Message& request)
{
    // One row of the table: the verb, the checks it needs and the handler. A new operation needs
    // only a row here, provided its gate fills in the parts of Call that its handler reads.
    struct Route
    {
        const char* name;
        Gate gate;
        Handler handler;
    };
    static const Route kRoutes[] = {
        {verb::version, Gate::Open, &DialServer::versionAnswer},
        {verb::active, Gate::Member, &DialServer::activeConnections},
        {verb::routeTable, Gate::Routes, &DialServer::routeTable},
        {verb::createRoute, Gate::Routes, &DialServer::addRoute},
        {verb::deleteRoute, Gate::Routes, &DialServer::removeRoute},
        {verb::arpTable, Gate::Routes, &DialServer::arpTable},
        {verb::adapters, Gate::Routes, &DialServer::adapterList},
        {verb::dnsRead, Gate::Dns, &DialServer::readDns},
        {verb::dnsSet, Gate::Dns, &DialServer::setDns},
        {verb::dnsRestore, Gate::Dns, &DialServer::restoreDns},
        {verb::l2tpCheck, Gate::Member, &DialServer::l2tpCheck},
        {verb::leakGuard, Gate::Member, &DialServer::leakGuardRequest},
        {verb::hangUp, Gate::Handle, &DialServer::hangUp},
        {verb::status, Gate::Handle, &DialServer::dialStatus},
        {verb::projection, Gate::Handle, &DialServer::dialProjection},
        {verb::statistics, Gate::Handle, &DialServer::dialStatistics},
        {verb::setEntry, Gate::Entry, &DialServer::setEntry},
        {verb::getEntry, Gate::Entry, &DialServer::getEntry},
        {verb::validateEntry, Gate::Entry, &DialServer::validateEntry},
        {verb::deleteEntry, Gate::Entry, &DialServer::deleteEntry},
        {verb::setCredentials, Gate::Entry, &DialServer::setCredentials},
        {verb::getCredentials, Gate::Entry, &DialServer::getCredentials},
        {verb::dial, Gate::Entry, &DialServer::startDial},
    };
    const Route* const end = std::end(kRoutes);
    const Route* const route = std::find_if(std::begin(kRoutes), end,
                                            [&](const Route& r) { return request.verb == r.name; });
    // Only session, peer and request are set at this point. The gates below add the rest: Handle
    // sets ras and handle, Entry sets book. A handler that uses one of these has to stand behind
    // the matching gate, since hangUp() and its like use call.ras without testing it.
    Call call{session, peer, request};

    // An unknown verb passes through these checks too, so a caller who is not allowed gets the
    // refusal and not the news that the operation does not exist.
    if (route == end || route->gate != Gate::Open) {
        if (!mayDial(peer, m_config.group))
            return errorAnswer(RasError::NotPermitted, notAllowedText(m_config.group));
        if (const QByteArray bad = badField(request); !bad.isEmpty())
            return invalid(QStringLiteral("the field %1 holds a control character or is not UTF-8")
                               .arg(QString::fromLatin1(bad)));
    }
    if (route == end)
        return invalid(
            QStringLiteral("unknown operation %1").arg(QString::fromLatin1(request.verb)));

    // The cases do not build on one another: beyond the common checks above, each verb gets just
    // the checks of its own gate. A verb that needed both a handle and a phonebook would need a
    // new gate.
    switch (route->gate) {
    case Gate::Open:
    case Gate::Member:
        break;
    case Gate::Handle: {
        Message refused;
        call.ras = ownDialer(peer, request, &call.handle, &refused);
        if (!call.ras)
            return refused;
        break;
    }
    case Gate::Entry: {
        const std::optional<RasPhonebook> book = takePhonebook(request);
        if (!book)
            return invalid(QStringLiteral("the phonebook must be \"user\" or \"all-users\""));
        for (const char* key : {field::user, field::password, field::domain}) {
            // The limit is on encoded bytes, not on characters, so a text with accents or other
            // non-ASCII letters reaches it sooner than its length suggests.
            if (request.value(key).size() > m_config.limits.credentialBytes)
                return invalid(QStringLiteral("the %1 is longer than %2 bytes")
                                   .arg(QLatin1String(key))
                                   .arg(m_config.limits.credentialBytes));
        }
        call.book = *book;
        break;
    }
    case Gate::Routes:
        // Without a helper the service runs with routes switched off. The handlers behind this
        // gate use the pointer without testing it again.
        if (!m_config.ipHelper)
            return errorAnswer(RasError::PortNotAvailable,
                               QStringLiteral("this dial service does not change routes"));
        break;
    case Gate::Dns:
        if (!m_config.dns)
            return errorAnswer(RasError::PortNotAvailable,
                               QStringLiteral("this dial service does not change DNS servers"));
        break;
    }
    return (this->*route->handler)(call);
}

// Answers everyone, including callers the service does not serve: "allowed" tells them so, and
// "group" names the group that decides it.
Message DialServer::versionAnswer(const Call& call)
{
    Message a = ok();
    a.set(field::version, QByteArrayLiteral(PXN_VERSION));
    a.set(field::protocol, quint64(kVersion));
    a.set(field::allowed, QByteArray(mayDial(call.peer, m_config.group) ? "1" : "0"));
    a.set(field::group, m_config.group.name);
    return a;
}

// Lists the caller's own links only, because it asks the caller's own dialer. With two links the
// count is 2 and the keys end in 0 and 1.
Message DialServer::activeConnections(const Call& call)
{
    return answerOf([&](Message& a, QString* why) {
        QList<RasActiveConnection> list;
        const quint32 code = dialerOf(call.peer.uid).activeConnections(&list, why);
        a.set(field::count, quint64(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QByteArray n = QByteArray::number(i);
            a.set(field::handleItem + n, quint64(list[i].handle));
            a.set(field::entryNameItem + n, list[i].entryName);
            a.set(field::bookItem + n, phonebookValue(list[i].phonebook));
            a.set(field::deviceItem + n, list[i].deviceName);
        }
        return code;
    });
}

Message DialServer::l2tpCheck(const Call& call)
{
    // when not, the preparation finds the settings not accessible and the connect dials PPTP
    return answerOf([&](Message&, QString* why) {
        return dialerOf(call.peer.uid).l2tpAvailable(why) ? quint32(RasError::Success)
                                                          : quint32(RasError::PortNotAvailable);
    });
}

Message DialServer::hangUp(const Call& call)
{
    return answerOf([&](Message&, QString* why) {
        const quint32 code = call.ras->hangUp(call.handle, why);
        // The owner is forgotten only when the hang-up worked. After a failure the handle still
        // belongs to the user, who can try again, and the dial still counts toward the limits.
        if (code == RasError::Success)
            m_owners.erase(call.handle);
        return code;
    });
}

Message DialServer::dialStatus(const Call& call)
{
    return answerOf([&](Message& a, QString* why) {
        RasConnectionStatus s;
        const quint32 code = call.ras->connectionStatus(call.handle, &s, why);
        // On failure these values are thrown away by answerOf(), so they need no check of the code
        // here.
        a.set(field::state, quint64(s.state)).set(field::error, quint64(s.error));
        if (!s.reason.isEmpty())
            a.set(field::reason, s.reason);
        return code;
    });
}

Message DialServer::dialProjection(const Call& call)
{
    return answerOf([&](Message& a, QString* why) {
        RasProjection p;
        const quint32 code = call.ras->projection(call.handle, &p, why);
        a.set(field::client, p.clientAddress).set(field::server, p.serverAddress);
        return code;
    });
}

Message DialServer::dialStatistics(const Call& call)
{
    return answerOf([&](Message& a, QString* why) {
        RasStatistics s;
        const quint32 code = call.ras->statistics(call.handle, &s, why);
        a.set(field::sent, quint64(s.bytesSent))
            .set(field::received, quint64(s.bytesReceived))
            .set(field::connectedMs, quint64(s.connectedMs));
        return code;
    });
}

// Counts entry files, for one user or, without a uid, for all users. Three files in a user's
// "peers" and one in "all-users-peers" make 4.
int DialServer::entryCount(std::optional<uid_t> uid) const
{
    // the folders on disk: users of an earlier run count too
    const QDir state(m_config.stateDir);
    int count = 0;
    // Each folder in the state folder is taken for a user, as dialerOf() names them by uid.
    // Another folder put there would be counted if it held these two subfolders with files in
    // them.
    const QStringList users = uid ? QStringList{QString::number(*uid)}
                                  : state.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        count += filesIn(state.filePath(user + QStringLiteral("/peers"))) +
                 filesIn(state.filePath(user + QStringLiteral("/all-users-peers")));
    }
    return count;
}

Message DialServer::setEntry(const Call& call)
{
    const Message& request = call.request;
    const QString entry = request.text(field::entry);
    PppRas& ras = dialerOf(call.peer.uid);
    qsizetype bytes = 0;
    // Only the values of entry properties add up toward the limit; the key names and the other
    // fields of the request do not.
    for (const auto& [key, value] : request.fields)
        bytes += key.startsWith(field::entryProperty) ? value.size() : 0;
    if (bytes > m_config.limits.entryBytes)
        return invalid(
            QStringLiteral("an entry holds at most %1 bytes").arg(m_config.limits.entryBytes));
    RasEntryProperties properties;
    QString why;
    if (!takeProperties(request, &properties, &why))
        return invalid(why);
    // the texts come percent-encoded inside their field: what they decode to counts
    for (const auto& [key, value] : RasPropertyFields::fields(properties)) {
        // The check in dispatch() saw only the encoded form. A value such as "%0A" is clean text
        // there but decodes to a line break, so the decoded bytes are tested before the entry is
        // stored.
        if (!isCleanText(QByteArray::fromPercentEncoding(value)))
            return invalid(QStringLiteral("the entry property %1 holds a control character")
                               .arg(QString::fromLatin1(key)));
    }
    // a new entry: within the user's and everyone's number
    if (ras.validateEntryName(call.book, entry) == RasError::Success) {
        // Success from validateEntryName() marks a name that is still free, so changing an
        // existing entry is possible even at the limit. With a limit of 10, the tenth file is
        // still accepted and the eleventh is refused. Any other code goes on to
        // setEntryProperties(), which gives its own answer.
        if (entryCount(call.peer.uid) >= m_config.limits.entriesPerUser)
            return errorAnswer(RasError::CannotWritePhonebook,
                               QStringLiteral("a user keeps at most %1 entries; delete one first")
                                   .arg(m_config.limits.entriesPerUser));
        if (entryCount(std::nullopt) >= m_config.limits.entries)
            return errorAnswer(RasError::CannotWritePhonebook,
                               QStringLiteral("the dial service keeps at most %1 entries in all")
                                   .arg(m_config.limits.entries));
    }
    return answerOf([&](Message&, QString* w) {
        return ras.setEntryProperties(call.book, entry, properties, w);
    });
}

Message DialServer::getEntry(const Call& call)
{
    PppRas& ras = dialerOf(call.peer.uid);
    return answerOf([&](Message& a, QString* why) {
        RasEntryProperties p;
        const quint32 code =
            ras.entryProperties(call.book, call.request.text(field::entry), &p, why);
        putProperties(a, p);
        return code;
    });
}

Message DialServer::validateEntry(const Call& call)
{
    PppRas& ras = dialerOf(call.peer.uid);
    return answerOf([&](Message&, QString* why) {
        return ras.validateEntryName(call.book, call.request.text(field::entry), why);
    });
}

Message DialServer::deleteEntry(const Call& call)
{
    PppRas& ras = dialerOf(call.peer.uid);
    return answerOf([&](Message&, QString* why) {
        return ras.deleteEntry(call.book, call.request.text(field::entry), why);
    });
}

Message DialServer::setCredentials(const Call& call)
{
    PppRas& ras = dialerOf(call.peer.uid);
    return answerOf([&](Message&, QString* why) {
        return ras.setCredentials(call.book, call.request.text(field::entry),
                                  takeCredentials(call.request), why);
    });
}

Message DialServer::getCredentials(const Call& call)
{
    PppRas& ras = dialerOf(call.peer.uid);
    return answerOf([&](Message& a, QString* why) {
        RasCredentials c;
        const quint32 code = ras.credentials(call.book, call.request.text(field::entry), &c, why);
        putCredentials(a, c);
        return code;
    });
}

// Checks the entry and the limits, then dials at once when the server needs no lookup, or else
// starts a lookup and leaves the rest to finishResolutions(). The lookup runs apart from the loop
// because a slow name server would otherwise hold up all sessions.
Message DialServer::startDial(const Call& call)
{
    const quint64 session = call.session;
    const Peer& peer = call.peer;
    const Message& request = call.request;
    const DialLimits& limits = m_config.limits;
    // the user's own phonebook first: another user's entry is none of its business
    RasEntryProperties properties;
    QString why;
    // The Entry gate has already refused a request whose phonebook cannot be read, so the optional
    // holds a value here.
    const RasPhonebook book = *takePhonebook(request);
    if (const quint32 code =
            dialerOf(peer.uid).entryProperties(book, request.text(field::entry), &properties, &why);
        code != RasError::Success)
        return errorAnswer(code, why);
    // Dials whose session has closed stay in m_owners until the grace period is over, so they
    // still count toward the user's limit.
    int own = 0;
    for (const auto& [handle, owner] : m_owners)
        own += owner.uid == peer.uid ? 1 : 0;
    int ownPending = 0;
    for (const auto& [job, pending] : m_pendingDials)
        ownPending += pending.peer.uid == peer.uid ? 1 : 0;
    // Waiting lookups count as dials. With a limit of 2, a user with one link and one name being
    // resolved is refused a third dial; otherwise many lookups could be started and all become
    // links later, since dialNow() does not check the limits again.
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
    // Nothing is looked up for an IPv4 address, for a text with a colon, or for a server that the
    // address check refuses; dialNow() gives the answer for those. The test for a zero byte is
    // there because inet_pton stops at one and would judge only the part before it.
    if (!PppPeerFile::isSafeServerAddress(server, &why) || server.contains(u':') ||
        (!name.contains('\0') && ::inet_pton(AF_INET, name.constData(), &literal) == 1))
        return dialNow(session, peer, request);

    if (ownPending >= limits.resolvingPerUser)
        return errorAnswer(RasError::DialAlreadyInProgress,
                           QStringLiteral("%1 server names of this user are being resolved already")
                               .arg(ownPending));
    // The number is used up even when the start fails, so no two jobs share one and a late result
    // cannot be taken for a newer dial.
    const quint64 job = m_nextJob++;
    if (!m_resolver.start(job, name, &why))
        return errorAnswer(RasError::PortNotAvailable, why);
    m_pendingDials[job] = PendingDial{session, peer, request, name,
                                      Clock::now() + std::chrono::milliseconds(limits.resolveMs)};
    // The empty verb tells answer() and serveFrames() that nothing is to be sent yet.
    return Message{};
}

// Starts the dial and records its owner. It is reached from startDial() and, after a lookup, from
// finishResolutions(); both have made sure that the phonebook field can be read.
Message DialServer::dialNow(quint64 session, const Peer& peer, const Message& request)
{
    PppRas& ras = dialerOf(peer.uid);
    return answerOf([&](Message& a, QString* why) {
        RasHandle handle = 0;
        // The callback may come from another thread, so it touches nothing but the locked list and
        // the eventfd. deliverEvents() does the rest in the loop.
        const auto notify = [this](RasHandle h, quint16 state, quint32 error) {
            std::lock_guard lock(m_eventMutex);
            m_events.push_back({h, state, error});
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_eventFd, &one, sizeof one);
        };
        const quint32 code = ras.dial(*takePhonebook(request), request.text(field::entry),
                                      takeCredentials(request), notify, &handle, why);
        if (code == RasError::Success) {
            // An event raised while dial() is still running is not lost: it waits in m_events
            // until the loop delivers it, and by then the owner is recorded here and the answer
            // with the handle is queued ahead of it.
            m_owners[handle] = Owner{peer.uid, session, std::nullopt};
            a.set(field::handle, quint64(handle));
        }
        return code;
    });
}

// Carries on the dials whose server names have been resolved, then gives up those past their
// deadline. Finished jobs come first, so a result that arrives together with the deadline still
// leads to a dial.
void DialServer::finishResolutions()
{
    const auto now = Clock::now();
    // Sends a late answer, with the id of the request it belongs to, or drops it when the session
    // is gone. A failed write only marks the session; the loop closes it, so the iterators in use
    // here stay good.
    const auto reply = [this](const PendingDial& pending, Message answer) {
        const auto session = m_sessions.find(pending.session);
        if (session == m_sessions.end())
            return;
        if (pending.request.has(field::id))
            answer.set(field::id, pending.request.value(field::id));
        queue(session->second, answer);
        writeTo(session->second);
    };
    for (const ResolverJobs::Done& done : m_resolver.takeFinished()) {
        const auto it = m_pendingDials.find(done.job);
        if (it == m_pendingDials.end())
            continue; // its caller stopped waiting
        // The entry is taken out of the map before the dial, so the dial is not counted both as
        // waiting and as owned.
        const PendingDial pending = std::move(it->second);
        m_pendingDials.erase(it);
        if (m_sessions.count(pending.session) == 0)
            continue; // nobody to own the link
        if (!done.address) {
            reply(pending, errorAnswer(RasError::Unreachable, done.why));
            continue;
        }
        // The ledger knows the resolved address only for the length of this one dial. It is
        // forgotten after an exception as well, so the next dial in this loop cannot pick up an
        // address meant for this one.
        m_ledger.provideAddress(pending.name, *done.address);
        Message a;
        // This path does not go through answer(), so it has to catch exceptions itself to keep the
        // loop running.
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
        // The resolver may still be working on the name. Its result then finds no entry in
        // m_pendingDials and is skipped by the loop above.
        it = m_pendingDials.erase(it);
    }
}

// The user's links that are up, which decide which routes and DNS servers the user may set. A
// function in the configuration replaces the lookup when one is given.
QList<UserLink> DialServer::linksOf(uid_t uid)
{
    if (m_config.linksOf)
        return m_config.linksOf(uid);
    QList<UserLink> links;
    // Looks the dialer up instead of calling dialerOf(), so that asking about a user without one
    // does not create a dialer and its folder.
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

namespace {

// A listing of the IP helper or the DNS backend as the answer, or why there is none.
template <typename Rows, typename Read>
Message listing(Read read, void (*put)(Message&, const Rows&))
{
    QString why;
    Rows rows;
    const bool done = read(&rows, &why);
    Message a = ok();
    put(a, rows);
    return done ? a : errorAnswer(RasError::PortNotAvailable, why);
}

} // namespace

Message DialServer::routeTable(const Call&)
{
    return listing<QList<RouteRow>>(
        [&](QList<RouteRow>* rows, QString* why) {
            return m_config.ipHelper->routeTable(rows, why);
        },
        &putRoutes);
}

Message DialServer::addRoute(const Call& call)
{
    RouteRow row;
    if (!takeRoute(call.request, field::route, &row))
        return invalid(QStringLiteral("a route is 14 numbers separated by commas"));
    return createRoute(call.session, call.peer, row);
}

// Searches all sessions of the user, so a route added in one can be removed from another. The five
// values compared in "same" identify it; the rest of the row may differ.
Message DialServer::removeRoute(const Call& call)
{
    RouteRow row;
    if (!takeRoute(call.request, field::route, &row))
        return invalid(QStringLiteral("a route is 14 numbers separated by commas"));
    // only a route this user added: the machine's own routes are not theirs to take
    const auto same = [&row](const RouteRow& r) {
        return r.destination == row.destination && r.mask == row.mask && r.nextHop == row.nextHop &&
               r.interfaceIndex == row.interfaceIndex && r.metric1 == row.metric1;
    };
    QString why;
    bool done = false;
    for (auto& [id, added] : m_routesOf) {
        const auto it = std::find_if(added.rows.begin(), added.rows.end(), same);
        if (added.uid != call.peer.uid || it == added.rows.end())
            continue;
        // The stored row is deleted, not the one from the request, because the two may differ in
        // the values that were not compared. If that fails, the row stays recorded and is tried
        // again when the session's changes are undone.
        done = m_config.ipHelper->deleteRoute(*it, &why);
        if (done) {
            m_routeJournal.removed(*it);
            added.rows.erase(it);
            compactRouteJournal();
        }
        break;
    }
    // No reason means that no row matched, since deleteRoute() was not called in that case.
    if (!done && why.isEmpty())
        return notPermitted(
            QStringLiteral("the route was not added by this user through the dial service"));
    return done ? ok() : errorAnswer(RasError::PortNotAvailable, why);
}

Message DialServer::arpTable(const Call&)
{
    return listing<QList<ArpRow>>(
        [&](QList<ArpRow>* rows, QString* why) { return m_config.ipHelper->arpTable(rows, why); },
        &putArpRows);
}

Message DialServer::adapterList(const Call&)
{
    return listing<QList<AdapterInfo>>(
        [&](QList<AdapterInfo>* adapters, QString* why) {
            return m_config.ipHelper->adapters(adapters, why);
        },
        &putAdapters);
}

Message DialServer::readDns(const Call& call)
{
    const QByteArray adapter = call.request.value(field::adapter);
    // Reading is allowed for any interface of the machine, unlike setDns(), which accepts only the
    // caller's own links.
    if (!isInterfaceName(adapter) || ::if_nametoindex(adapter.constData()) == 0)
        return invalid(
            QStringLiteral("there is no interface \"%1\"").arg(QString::fromUtf8(adapter)));
    return listing<AdapterDnsServers>(
        [&](AdapterDnsServers* servers, QString* why) {
            return m_config.dns->read(QString::fromUtf8(adapter), servers, why);
        },
        &putDnsServers);
}

Message DialServer::leakGuardRequest(const Call& call)
{
    return setLeakGuard(call.session, call.peer, call.request);
}

Message DialServer::restoreDns(const Call& call)
{
    // what this user set, in any of its sessions; nobody else's
    undoDns([&](quint64, const DnsChange& c) { return c.uid == call.peer.uid && c.link == 0; });
    return ok();
}

// Checks limits, the shape of the route and whether it stays within the user's own link, and only
// then hands it to the helper. Nothing is recorded for a refused route, so close() does not take
// the session for one with changes.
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
    // The length comes out negative for a mask with a gap in its one bits, such as 255.0.255.0.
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
            // The second way in is the gateway through which the VPN server itself is reached, and
            // both the gateway and the interface have to fit. A gateway of zero is no gateway, and
            // without that test a route with an empty next hop would match it.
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
        // A link with no recorded owner is treated as somebody else's, so a doubtful case is
        // refused.
        const bool others = owner == m_owners.end() || owner->second.uid != peer.uid;
        if (others && (server.s_addr & row.mask) == row.destination)
            return notPermitted(QStringLiteral("the route would cover the VPN server of another "
                                               "user's link"));
    }
    QString why;
    if (!m_config.ipHelper->createRoute(row, &why))
        return errorAnswer(RasError::PortNotAvailable, why);
    // Rows are kept by session, so they can be undone when that session closes, and carry the uid
    // for the per-user limit and for removeRoute().
    AddedRoutes& added = m_routesOf[session];
    added.uid = peer.uid;
    added.rows.append(row);
    m_routeJournal.added(row);
    return ok();
}

// Sets the DNS servers of one of the caller's links, or takes the caller's earlier setting back
// when the list is empty.
Message DialServer::setDns(const Call& call)
{
    const Peer& peer = call.peer;
    const QByteArray adapter = call.request.value(field::adapter);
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
    const QByteArray list = call.request.value(field::servers);
    const QString name = QString::fromUtf8(adapter);
    if (list.isEmpty()) {
        // The session is not compared, so an empty list also takes back what the same user set on
        // this link from another session.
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
    // Recorded only after the servers were set. The key is session and adapter, so a second call
    // replaces the first, and the rising order number tells undoDns() which of several changes is
    // the latest.
    m_dnsOf[{call.session, name}] = DnsChange{peer.uid, name, servers, ++m_dnsOrder};
    return ok();
}

// Forgets the changes that match and then sets the DNS servers that follow from the changes still
// left. The entries are erased first, because the search for the latest change must not find them
// again.
void DialServer::undoDns(const std::function<bool(quint64, const DnsChange&)>& match)
{
    QStringList adapters;
    // the session and the user whose changes these were, where they were one's
    LogSubject whose;
    for (auto it = m_dnsOf.begin(); it != m_dnsOf.end();) {
        if (!match(it->first.first, it->second)) {
            ++it;
            continue;
        }
        if (adapters.isEmpty()) {
            whose = {it->first.first, it->second.uid, {}};
        } else {
            // The log names a session or a user only when all undone changes share it. Two
            // sessions of one user leave the uid and clear the session.
            if (whose.session != it->first.first)
                whose.session.reset();
            if (whose.uid != it->second.uid)
                whose.uid.reset();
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
            qCWarning(lcDialService).noquote() << whose << "putting the DNS servers back:" << why;
        return;
    }
    // what the others set stays, and shows where it was hidden
    const auto latest = [&](const QString& adapter) {
        // Finds the change with the highest order for the adapter, or among all adapters when the
        // machine has one common list. If orders 3 and 7 were on one adapter and 7 was undone, the
        // servers of 3 are set again.
        const DnsChange* found = nullptr;
        for (const auto& [key, change] : m_dnsOf) {
            if ((m_config.dnsOneList || change.adapter == adapter) &&
                (!found || change.order > found->order))
                found = &change;
        }
        return found;
    };
    adapters.removeDuplicates();
    // With one common list every adapter would lead to the same result, so a single pass is
    // enough.
    if (m_config.dnsOneList)
        adapters = QStringList{adapters.first()};
    for (const QString& adapter : adapters) {
        const DnsChange* other = latest(adapter);
        // With no change left for this adapter its list is emptied. The originals come back
        // through restoreLeftovers(), once nobody's change remains.
        const bool done = other ? setLinkServers(other->adapter, other->servers, &why)
                                : m_config.dns->setServers(adapter, {}, &why);
        if (!done)
            qCWarning(lcDialService).noquote()
                << whose << "putting the DNS servers of" << adapter << "back:" << why;
    }
}

// Deletes the routes of the matching sessions and forgets them, even where the deletion fails. A
// failed row is not kept for another try, and its journal line is closed too.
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
                qCInfo(lcDialService).noquote() << LogSubject{it->first, it->second.uid, {}}
                                                << "removing a route its client left:" << why;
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
    // Without live routes the journal is emptied at once. Otherwise it is rewritten only when it
    // says that it is worth it, which keeps a single removal cheap.
    if (live != 0 && !m_routeJournal.wantsRewrite(live))
        return;
    QList<RouteRow> all;
    for (const auto& [id, added] : m_routesOf)
        all += added.rows;
    m_routeJournal.rewrite(all);
}

// Takes back the routes and DNS changes of users who have no link up any more, even while their
// sessions stay open.
void DialServer::enforceLinkScope()
{
    // The users are collected first, because the undo calls erase from the very maps that are
    // walked here.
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

// Clears up after an earlier run, then serves callers until stopFd becomes ready or poll fails.
// Returning leaves links and sessions in place; the destructor ends them.
void DialServer::run(int stopFd)
{
    for (const QString& undone : m_ledger.undoLeftovers())
        qCInfo(lcDialService).noquote() << "left by an earlier run:" << undone;
    // the private files of its L2TP dials, now that their processes are gone
    L2tpDialFiles::removeLeftovers(m_config.dialer.l2tp.runtimeDir);
    QString why;
    if (m_config.ipHelper) {
        for (const RouteRow& row : m_routeJournal.load()) {
            if (!m_config.ipHelper->deleteRoute(row, &why))
                qCInfo(lcDialService).noquote() << "a route an earlier run added is gone:" << why;
        }
        // The journal is emptied only after the deletions, so a run that stops halfway leaves the
        // rows for the next start. Without a helper it is left untouched.
        m_routeJournal.rewrite({});
    }
    if (m_config.dns && !m_config.dns->restoreLeftovers(&why))
        qCWarning(lcDialService).noquote()
            << "putting back the DNS servers of an earlier run:" << why;
    restoreLeakGuard();
    // callers are taken in bursts until none is left: the socket must not block then
    ::fcntl(m_config.listenFd, F_SETFL, ::fcntl(m_config.listenFd, F_GETFL) | O_NONBLOCK);
    const DialLimits& limits = m_config.limits;
    for (;;) {
        // The first four places are fixed and the sessions follow, so ids[i] belongs to fds[4 +
        // i]. kFirstSession has to change together with this list.
        std::vector<pollfd> fds{{stopFd, POLLIN, 0},
                                {m_config.listenFd, POLLIN, 0},
                                {m_eventFd, POLLIN, 0},
                                {m_resolver.wakeFd(), POLLIN, 0}};
        constexpr std::size_t kFirstSession = 4;
        // Ids are kept instead of pointers because a session can be erased during the pass; the
        // lookup below then finds nothing and skips it.
        std::vector<quint64> ids;
        for (const auto& [id, s] : m_sessions) {
            // a peer that does not take its answers is not heard until it does
            const bool hear = !s.closing && s.output.size() < limits.pauseReadingAt;
            fds.push_back(
                {s.fd, short((hear ? POLLIN : 0) | (s.output.isEmpty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        // An interrupted wait is not an error. No descriptor is marked ready then, and the pass
        // merely looks at the deadlines.
        if (::poll(fds.data(), fds.size(), nextTimeoutMs()) < 0 && errno != EINTR) {
            qCWarning(lcDialService).noquote() << systemError(QStringLiteral("poll"), errno);
            return;
        }
        // Any condition stops the loop, so closing the other end of a pipe works as well as
        // writing to it.
        if (fds[0].revents != 0)
            return;
        if (fds[2].revents != 0) {
            quint64 count;
            // The counter is cleared before the events are taken. In the other order, an event
            // added between the two steps would lose its wake-up and wait until something else
            // stirred the loop.
            [[maybe_unused]] const ssize_t n = ::read(m_eventFd, &count, sizeof count);
            deliverEvents();
        }
        // Runs on every pass, not just when the resolver wakes the loop, because lookups can also
        // run out of time.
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
            // Only callers the service does not serve are dropped for silence; a member may stay
            // quiet for as long as it likes.
            const bool idle =
                !s.member && now - s.lastHeard >= std::chrono::milliseconds(limits.outsiderIdleMs);
            // A session is given up when its peer has taken nothing for stallMs, or when more than
            // maxQueued bytes wait. The second limit matters for events, which are queued without
            // regard to pauseReadingAt.
            const bool stalled = !s.output.isEmpty() &&
                                 (now - s.lastTaken >= std::chrono::milliseconds(limits.stallMs) ||
                                  s.output.size() > limits.maxQueued);
            if (s.gone || idle || stalled || (s.closing && s.output.isEmpty()))
                close(s);
        }
        // New callers come after the sessions are served, so places freed in this pass are
        // available to them. They are first polled in the next pass.
        if (fds[1].revents != 0)
            accept();
        // Orphaned dials are hung up before the link scope is checked, so routes and DNS servers
        // that depended on them can go in the same pass.
        hangUpOrphans();
        enforceLinkScope();
        followLinkDns();
        followLeakGuard();
    }
}

// Members and outsiders have separate totals, so a crowd of outsiders cannot use up the places of
// members. The limit per user is checked on top of that.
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
        // Ends the burst when nobody is waiting, and on any other error as well. Callers beyond
        // the 64 stay in the backlog, and poll reports them again.
        if (fd < 0)
            return;
        QString why;
        const std::optional<Peer> peer = socketPeer(fd, &why);
        const bool member = peer && mayDial(*peer, m_config.group);
        if (!peer || !roomFor(*peer, member)) {
            // said once, then every thousandth time: a flood must not fill the journal
            if (m_turnedAway++ % 1000 == 0)
                qCWarning(lcDialService).noquote()
                    << LogSubject{{}, peer ? std::optional<uid_t>(peer->uid) : std::nullopt, {}}
                    << "a caller was turned away:"
                    << (peer ? QStringLiteral("uid %1 has too many sessions").arg(peer->uid) : why)
                    << QStringLiteral("(%1 so far)").arg(m_turnedAway);
            ::close(fd);
            continue;
        }
        // Session numbers are not reused, unlike descriptors, so records kept under a closed
        // session's id cannot pass to a later caller.
        const quint64 id = m_nextSession++;
        Session& s = m_sessions[id];
        s.id = id;
        s.fd = fd;
        s.peer = *peer;
        s.member = member;
        s.lastHeard = s.lastTaken = Clock::now();
    }
}

// Takes at most one buffer per call, so a busy peer does not hold up the others; data left in the
// socket makes poll report it again. A lost connection is only marked, since the caller still uses
// the session.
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
    // Any bytes count as a sign of life, not just a complete request.
    s.lastHeard = Clock::now();
    s.reader.append(buffer, n);
    serveFrames(s);
    writeTo(s);
}

void DialServer::serveFrames(Session& s)
{
    QByteArray payload;
    // Stops when too much output is waiting, so a peer that sends requests without reading the
    // answers cannot make the queue grow without end. The remaining frames stay in the reader for
    // a later call.
    while (!s.closing && s.output.size() < m_config.limits.pauseReadingAt) {
        const FrameReader::Result r = s.reader.next(&payload);
        if (r == FrameReader::Result::NeedMore)
            break;
        if (r == FrameReader::Result::TooLarge) {
            queue(s, invalid(QStringLiteral("a request is larger than %1 bytes; the session ends")
                                 .arg(kMaxPayload)));
            // After an oversized frame no further request is read. The session stays open just
            // until the error has been sent, as the loop closes it when the output is empty.
            s.closing = true;
            break;
        }
        QString why;
        const std::optional<Message> request = parse(payload, &why);
        // A payload that cannot be parsed gets an answer without an id, and a member's session
        // goes on after it.
        const Message a = request ? answer(s.id, s.peer, *request) : invalid(why);
        if (!a.verb.isEmpty())
            queue(s, a);
        // an outsider has its answer once it asked for more than the version
        if (!s.member && (!request || request->verb != verb::version))
            s.closing = true;
    }
}

void DialServer::queue(Session& s, const Message& answer)
{
    // The stall clock starts with the first waiting byte. A session that was quiet for an hour
    // would otherwise look stalled the moment something was queued for it.
    if (s.output.isEmpty())
        s.lastTaken = Clock::now();
    s.output += frame(encode(answer));
}

// Sends as much as the socket takes and keeps the rest; poll then waits for room because the
// output is not empty. MSG_NOSIGNAL turns a vanished peer into an error code instead of a SIGPIPE
// that would end the service.
void DialServer::writeTo(Session& s)
{
    while (!s.output.isEmpty()) {
        const ssize_t n =
            ::send(s.fd, s.output.constData(), std::size_t(s.output.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno != EAGAIN) {
                // The output is dropped because nobody can receive it. The session is marked and
                // not erased, since callers up the stack still hold a reference to it.
                s.output.clear();
                s.gone = true;
            }
            return;
        }
        s.output.remove(0, n);
        s.lastTaken = Clock::now();
    }
}

// Ends a session but leaves its links, routes and DNS changes for hangUpOrphans(), which acts once
// graceMs has passed. Lookups still waiting need no step here: finishResolutions() drops them when
// it finds no session.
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
    // Only sessions with routes or DNS changes are noted, so the map does not grow with each
    // caller that merely asked something.
    if (changed)
        m_closedSessions[s.id] = Clock::now();
    ::close(s.fd);
    // The reference passed in is dead after this line, so a caller must not touch the session
    // again.
    m_sessions.erase(s.id);
}

void DialServer::deliverEvents()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_eventMutex);
        // Swapping empties the list in a moment, so a dialer that reports a state does not wait on
        // the lock while events are sent.
        events.swap(m_events);
    }
    for (const Event& e : events) {
        const auto owner = m_owners.find(e.handle);
        // An event for a dial that has been hung up has no owner any more and is dropped. The
        // others go just to the session that dialled, not to further sessions of the same user.
        if (owner == m_owners.end())
            continue;
        const auto session = m_sessions.find(owner->second.session);
        if (session == m_sessions.end())
            continue;
        Message event{verb::event, {}};
        event.set(field::handle, quint64(e.handle))
            .set(field::state, quint64(e.state))
            .set(field::error, quint64(e.error));
        queue(session->second, event);
        writeTo(session->second); // a session gone meanwhile is closed by the loop
    }
}

// Hangs up dials and undoes changes whose session closed at least graceMs ago. nextTimeoutMs()
// works out the same moments, so the loop wakes for them without other traffic.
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
            qCWarning(lcDialService).noquote() << LogSubject{owner.session, owner.uid, it->first}
                                               << "hanging up a connection its client left:" << why;
        // The owner is removed even when the hang-up failed; otherwise the same dial would be
        // tried and logged again on every pass.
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

// The time until the nearest deadline, for poll. It stays at -1, which means wait without limit,
// when there is none. Every deadline the loop acts on has to be considered here, or it is noticed
// only when something else wakes the loop.
int DialServer::nextTimeoutMs() const
{
    int timeout = -1;
    const auto now = Clock::now();
    const auto consider = [&](Clock::time_point at) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
        // The cast cuts off fractions: 2.7 ms left becomes 2, and the added 1 makes the wait 3.
        // Without it the loop would wake just before the deadline and spin. A deadline in the past
        // gives 1, and one far away gives 60001, after which the time is worked out again.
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
