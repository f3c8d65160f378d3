#pragma once

#include "dial-service/HostRoute.h"
#include "dial-service/ServiceLog.h"
#include "platform/linux/PppRas.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace pxn::dial {

// What the service changed on the system for each dial: the host route to the
// server through the old gateway, the pppd it started, and the default route
// that pppd replaces (pppd puts it back when it ends normally; a pppd that was
// killed cannot, so the ledger does). Every change is in a
// root-only file as soon as it is made, so that a service that starts after one
// that died can undo what that one left.
class LinkLedger final : public PppLinkHooks
{
public:
    // Without hostRoutes the routes stay as they are (for a service beside a desktop's own).
    LinkLedger(QString path, int killAfterMs, bool hostRoutes = true);
    LinkLedger(const LinkLedger&) = delete;
    LinkLedger& operator=(const LinkLedger&) = delete;

    // Ends the processes and removes the routes the file names, once each; what was undone.
    QStringList undoLeftovers();
    // Dials whose changes are still in place.
    int openLinks() const;

    // The address a server name resolved to, for the dials that follow until
    // forgetAddresses(): the ledger itself never waits for DNS.
    void provideAddress(const QByteArray& name, in_addr address);
    void forgetAddresses();
    // The route a dial's server takes (its gateway is where the old default route
    // led), whether or not the dial added it.
    std::optional<HostRoute> serverPath(RasHandle handle) const;
    // The server of every dial with a route to it.
    std::vector<std::pair<RasHandle, in_addr>> servers() const;
    // Called after a dial's changes were undone, and when a link learned its DNS servers
    // (from a dialer's thread, with its lock held).
    void setEndedHook(std::function<void()> hook);

    quint32 prepare(RasHandle handle, const QString& server, QString* dialAddress,
                    QString* why) override;
    void started(RasHandle handle, pid_t pid) override;
    void ended(RasHandle handle) override;
    void learnedDns(RasHandle handle) override;

private:
    struct Link
    {
        std::optional<HostRoute> route;
        // the default route before the dial: put back if the link's end left none
        std::optional<HostRoute> oldDefault;
        std::optional<HostRoute> path; // the route to the server when the dial began
        pid_t pid = 0;
        quint64 startTime = 0; // tells the process from a later one with its number
    };
    void save() const;
    std::optional<in_addr> serverAddress(const QString& server, quint32* code, QString* why) const;
    static void undo(const Link& link, const LogSubject& whose, QStringList* undone);

    const QString m_path;
    const int m_killAfterMs;
    const bool m_hostRoutes;
    mutable std::mutex m_mutex;
    std::map<RasHandle, Link> m_links;
    std::map<QByteArray, in_addr> m_resolved;
    std::function<void()> m_endedHook;
};

// The process's start time in clock ticks since boot; 0 when it is gone.
quint64 processStartTime(pid_t pid);

} // namespace pxn::dial
