#pragma once

#include "platform/NetworkWatch.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace pxn {

// Follows the kernel's routing table over rtnetlink (links, addresses and
// routes, IPv4 and IPv6) and reports the default route of the main table
// with the lowest metric whose link is up. Links whose names start with one
// of the ignored prefixes (the VPN's own ppp links) never count; while one of
// them holds the only default route (it replaced the machine's), the gateway
// route that carries the tunnel to its server stands for the default route.
class NetlinkRouteWatcher final : public NetworkWatch
{
    Q_OBJECT
public:
    // The two sockets the watcher reads: one subscribed to the changes, one
    // for its table dumps. Both belong to the network namespace of the thread
    // that opened them.
    struct Sockets
    {
        int events = -1;
        int dump = -1;
    };
    static std::optional<Sockets> openSockets(QString* why);

    // Takes the sockets (opened in the calling thread's namespace when none
    // are given). Without them, current() reports no route and nothing is
    // told; error() says why.
    explicit NetlinkRouteWatcher(std::optional<Sockets> sockets = std::nullopt,
                                 QObject* parent = nullptr);
    ~NetlinkRouteWatcher() override;

    DefaultRoute current() const override { return m_current; }
    QString error() const { return m_error; }
    void setIgnoredPrefixes(const QStringList& prefixes) { m_ignored = prefixes; }

    // A default route that vanishes and returns within this time (a roam, a
    // route being replaced) is no change.
    static constexpr int kGoneGraceMs = 300;
    // Changes arrive in bursts; the table is read again once they settle.
    static constexpr int kSettleMs = 50;

private:
    void drainEvents();
    void evaluate();
    std::optional<DefaultRoute> readDefaultRoute();

    int m_events = -1;
    int m_dump = -1;
    quint32 m_sequence = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_settle;
    QTimer m_goneGrace;
    DefaultRoute m_current;
    QStringList m_ignored{QStringLiteral("ppp")};
    QString m_error;
};

} // namespace pxn
