#pragma once

#include "dial-protocol/DialProtocol.h"
#include "dial-service/HostRoute.h"
#include "dial-service/LeakGuard.h"
#include "dial-service/LinkLedger.h"
#include "dial-service/PeerCheck.h"
#include "dial-service/ResolverJobs.h"
#include "dial-service/RouteJournal.h"
#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"
#include "platform/linux/PppRas.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace pxn::dial {

// What one caller, and all callers together, may hold of the service. A request
// past a limit gets an error that names it; nothing is queued.
struct DialLimits
{
    int sessionsPerUser = 16;
    int memberSessions = 256; // root and the group's members together
    // callers outside the group get "version" and one refusal, then the session ends;
    // these few places are theirs alone, so they never take one a member needs
    int outsiderSessions = 16;
    int outsiderIdleMs = 2000;
    // a peer that does not read: past this much queued output its requests are not
    // read any more, and after stallMs without taking a byte it is dropped
    qsizetype pauseReadingAt = 256 * 1024;
    qsizetype maxQueued = 8 * 1024 * 1024;
    int stallMs = 10000;
    int dialsPerUser = 8; // handles not hung up, failed ones included
    int dials = 64;
    int resolvingPerUser = 2;
    int resolving = 16;      // resolver threads, finished late ones included
    int resolveMs = 15000;   // a server name not resolved by then fails the dial
    int entriesPerUser = 64; // both phonebooks
    int entries = 4096;
    qsizetype entryBytes = 16 * 1024; // the values of one entry's fields together
    qsizetype credentialBytes = 255;  // user, password and domain each, as pppd takes them
    int routesPerUser = 8192;
    int routes = 16384;
    int dnsServers = 8;
};

// A link a user has up: its interface, and the route its server takes.
struct UserLink
{
    RasHandle handle = 0;
    QString interface;
    std::optional<HostRoute> serverPath;
    QStringList dnsServers; // what its peer gave: the machine's resolvers while it is up
};

struct DialServerConfig
{
    int listenFd = -1;      // a listening Unix stream socket
    DialGroup group;        // who may dial besides root
    QString stateDir;       // the users' phonebooks, one root-only folder per user
    QString runtimeDir;     // root-only: the record of the links
    PppRasConfig dialer;    // pppd, pptp and their settings; the folders are set per user
    int graceMs = 5000;     // how long a dial outlives the session that made it
    bool hostRoutes = true; // the route to the server through the old gateway
    DialLimits limits;
    // the routes and DNS servers the clients change; none: those operations are refused
    IpHelper* ipHelper = nullptr;
    AdapterDns* dns = nullptr;
    // the DNS backend keeps one list for all adapters (the resolver file)
    bool dnsOneList = false;
    NameResolver resolve = systemResolve;
    // The service's nftables table: no global IPv6 beside a tunnel, and the kill switch.
    // Off where the service does not own the network namespace it runs in (tests).
    bool leakGuard = false;
    // For tests and the fuzzer: the links a user has up, instead of asking the user's dialer.
    std::function<QList<UserLink>(uid_t)> linksOf;
};

// Serves the dial service's operations on a listening socket, one poll loop on
// the calling thread that never waits for anything but the poll. Each user has a
// dialer of its own, with phonebooks no other user can read; a connection belongs
// to the user who dialled it, and its states go to the session that dialled it.
//
// Routes and DNS servers are the caller's only while the caller has a link up,
// and only on it: a route goes through one of the caller's links or through the
// gateway its server's route takes, is never a default route and never covers
// another user's server; DNS servers go on the caller's own link. One user's
// links at a time: a dial while another user's dial is live is refused. What a
// session changed is undone when its user's last link goes, when it goes (after
// the grace period), or when that user asks; never for anyone else.
class DialServer
{
public:
    explicit DialServer(DialServerConfig config);
    // Hangs every connection up and waits for its pppd.
    ~DialServer();
    DialServer(const DialServer&) = delete;
    DialServer& operator=(const DialServer&) = delete;

    // Serves until stopFd (an eventfd or pipe) turns readable. Undoes what an
    // earlier run left first.
    void run(int stopFd);

    // The answer to one request of peer, for the tests of the parser and the
    // fuzzer. A dial to a server name answers later: its answer here has no verb.
    Message answer(quint64 session, const Peer& peer, const Message& request);

private:
    using Clock = std::chrono::steady_clock;
    struct Session
    {
        quint64 id = 0;
        int fd = -1;
        Peer peer;
        bool member = false;
        FrameReader reader;
        QByteArray output;
        bool closing = false; // drop after what is queued went out
        bool gone = false;    // the peer went away
        Clock::time_point lastHeard;
        Clock::time_point lastTaken; // when the peer last took output (or some was queued)
    };
    struct Owner
    {
        uid_t uid = 0;
        quint64 session = 0;
        std::optional<Clock::time_point> orphanedAt;
    };
    struct Event
    {
        RasHandle handle;
        quint16 state;
        quint32 error;
    };
    // a dial waiting for its server's name
    struct PendingDial
    {
        quint64 session = 0;
        Peer peer;
        Message request;
        QByteArray name;
        Clock::time_point deadline;
    };
    struct AddedRoutes
    {
        uid_t uid = 0;
        QList<RouteRow> rows;
    };
    struct DnsChange
    {
        uid_t uid = 0;
        QString adapter;
        QStringList servers;
        quint64 order = 0; // the latest change shows in a one-list backend
        // not 0: the servers the link's peer gave (kept under session 0), below any
        // choice of the user's own
        RasHandle link = 0;
    };

    PppRas& dialerOf(uid_t uid);
    // The user's dialer when the handle is theirs; else the error answer is set.
    PppRas* ownDialer(const Peer& peer, const Message& request, RasHandle* handle, Message* error);
    // one request on its way to its handler, with what its verb's checks found
    struct Call
    {
        quint64 session = 0;
        const Peer& peer;
        const Message& request;
        PppRas* ras = nullptr; // the dialer of the caller's own dial (handle verbs)
        RasHandle handle = 0;
        RasPhonebook book = RasPhonebook::CurrentUser; // entry verbs
    };
    using Handler = Message (DialServer::*)(const Call& call);
    // Checks the request as its verb needs and hands it to the verb's handler.
    Message dispatch(quint64 session, const Peer& peer, const Message& request);
    Message versionAnswer(const Call& call);
    Message activeConnections(const Call& call);
    Message l2tpCheck(const Call& call);
    Message hangUp(const Call& call);
    Message dialStatus(const Call& call);
    Message dialProjection(const Call& call);
    Message dialStatistics(const Call& call);
    Message setEntry(const Call& call);
    Message getEntry(const Call& call);
    Message validateEntry(const Call& call);
    Message deleteEntry(const Call& call);
    Message setCredentials(const Call& call);
    Message getCredentials(const Call& call);
    Message startDial(const Call& call);
    Message dialNow(quint64 session, const Peer& peer, const Message& request);
    void finishResolutions();
    void accept();
    bool roomFor(const Peer& peer, bool member) const;
    void readFrom(Session& s);
    void serveFrames(Session& s);
    void queue(Session& s, const Message& answer);
    void writeTo(Session& s);
    void close(Session& s);
    void deliverEvents();
    void hangUpOrphans();
    Message routeTable(const Call& call);
    Message addRoute(const Call& call);
    Message createRoute(quint64 session, const Peer& peer, const RouteRow& row);
    Message removeRoute(const Call& call);
    Message arpTable(const Call& call);
    Message adapterList(const Call& call);
    Message readDns(const Call& call);
    Message setDns(const Call& call);
    Message restoreDns(const Call& call);
    QList<UserLink> linksOf(uid_t uid);
    // Undoes the DNS changes that match (by session or by user) and puts back what the others set.
    void undoDns(const std::function<bool(quint64 session, const DnsChange& change)>& match);
    void undoRoutes(const std::function<bool(quint64 session, uid_t uid)>& match);
    // A user whose last link went loses the routes and DNS servers it set.
    void enforceLinkScope();
    // The servers each up link's peer gave become the resolvers while it lasts.
    void followLinkDns();
    // The guard's settings of the caller ("leak-guard").
    Message setLeakGuard(quint64 session, const Peer& peer, const Message& request);
    Message leakGuardRequest(const Call& call);
    // Brings the table in line with the links, the settings and the client's presence.
    void followLeakGuard();
    // At start: blocked again when the kill switch held at a crash, else no table left.
    void restoreLeakGuard();
    std::optional<Clock::time_point> leakGuardDeadline() const;
    // Servers on one of the callers' links, which then answers every lookup.
    bool setLinkServers(const QString& adapter, const QStringList& servers, QString* why);
    // Removes the routes and the DNS servers of sessions gone past their grace period.
    void undoSessionChanges(quint64 session);
    int nextTimeoutMs() const;
    int routeCount(std::optional<uid_t> uid) const;
    void compactRouteJournal();
    int entryCount(std::optional<uid_t> uid) const;
    quint64 m_nextJob = 1;

    DialServerConfig m_config;
    LinkLedger m_ledger;
    ResolverJobs m_resolver;
    std::map<uid_t, std::unique_ptr<PppRas>> m_dialers;
    std::map<RasHandle, Owner> m_owners;
    std::map<quint64, Session> m_sessions;
    std::map<quint64, PendingDial> m_pendingDials;
    // the routes each session added, also in a file for a start after a crash
    std::map<quint64, AddedRoutes> m_routesOf;
    RouteJournal m_routeJournal;
    std::map<std::pair<quint64, QString>, DnsChange> m_dnsOf; // by session and adapter
    quint64 m_dnsOrder = 0;
    std::map<quint64, Clock::time_point> m_closedSessions;
    LeakGuardState m_guard;
    QByteArray m_guardRules;               // what the table holds now
    std::optional<quint64> m_guardSession; // the session that set the guard
    std::optional<Clock::time_point> m_guardOrphanedAt;
    QString m_guardRefusal; // why there are no rules here, once known
    quint64 m_nextSession = 1;
    quint64 m_turnedAway = 0;
    int m_eventFd = -1;
    std::mutex m_eventMutex;
    std::vector<Event> m_events;
};

} // namespace pxn::dial
