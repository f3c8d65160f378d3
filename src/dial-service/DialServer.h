#pragma once

#include "dial-service/DialProtocol.h"
#include "dial-service/LinkLedger.h"
#include "dial-service/PeerCheck.h"
#include "net/RouteRecord.h"
#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"
#include "platform/linux/PppRas.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace pxn::dial {

struct DialServerConfig
{
    int listenFd = -1;    // a listening Unix stream socket
    DialGroup group;      // who may dial besides root
    QString stateDir;     // the users' phonebooks, one root-only folder per user
    QString runtimeDir;   // root-only: the record of the links
    PppRasConfig dialer;  // pppd, pptp and their settings; the folders are set per user
    int graceMs = 5000;   // how long a dial outlives the session that made it
    bool hostRoutes = true; // the route to the server through the old gateway
    int maxSessions = 128;
    // the routes and DNS servers the clients change; none: those operations are refused
    IpHelper* ipHelper = nullptr;
    AdapterDns* dns = nullptr;
};

// Serves the dial service's operations on a listening socket, one poll loop on
// the calling thread. Each user has a dialer of its own, with phonebooks no other
// user can read; a connection belongs to the user who dialled it, and its states
// go to the session that dialled it. The routes a session added and the DNS
// servers it set are undone when it goes away, after the grace period, like
// its connections.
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

    // The answer to one request of peer, for the tests of the parser and the fuzzer.
    Message answer(quint64 session, const Peer& peer, const Message& request);

private:
    using Clock = std::chrono::steady_clock;
    struct Session
    {
        quint64 id = 0;
        int fd = -1;
        Peer peer;
        FrameReader reader;
        QByteArray output;
        bool closing = false; // drop after what is queued went out
        bool gone = false;    // the peer went away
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

    PppRas& dialerOf(uid_t uid);
    // The user's dialer when the handle is theirs; else the error answer is set.
    PppRas* ownDialer(const Peer& peer, const Message& request, RasHandle* handle,
                      Message* error);
    Message dispatch(quint64 session, const Peer& peer, const Message& request);
    void accept();
    void readFrom(Session& s);
    void writeTo(Session& s);
    void close(Session& s);
    void deliverEvents();
    void hangUpOrphans();
    Message netOperation(quint64 session, const Peer& peer, const Message& request);
    void recordRoutes();
    // Removes the routes and the DNS servers of sessions gone past their grace period.
    void undoSessionChanges(quint64 session);
    int nextTimeoutMs() const;

    DialServerConfig m_config;
    LinkLedger m_ledger;
    std::map<uid_t, std::unique_ptr<PppRas>> m_dialers;
    std::map<RasHandle, Owner> m_owners;
    std::map<quint64, Session> m_sessions;
    // the routes each session added, also in a file for a start after a crash
    struct AddedRoutes
    {
        uid_t uid = 0;
        QList<RouteRow> rows;
    };
    std::map<quint64, AddedRoutes> m_routesOf;
    RouteRecord m_routeRecord;
    std::set<quint64> m_dnsSetters;
    std::map<quint64, Clock::time_point> m_closedSessions;
    quint64 m_nextSession = 1;
    int m_eventFd = -1;
    std::mutex m_eventMutex;
    std::vector<Event> m_events;
};

} // namespace pxn::dial
