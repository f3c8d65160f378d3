#pragma once

#include "platform/linux/ResolvedDns.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace pxn::test {

// Plays systemd-resolved's manager on a private bus: holds the servers set
// per link over the bus, records the calls, and refuses changes on demand
// as polkit does for a caller without the right.
class FakeResolved : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.resolve1.Manager")
    Q_PROPERTY(QList<pxn::ResolvedLinkServer> DNS READ dns)

public:
    QList<ResolvedLinkServer> dns() const;
    void setLink(int link, const QStringList& servers);
    QStringList link(int link) const;
    // "~." for a routing domain, then "default-route" when the link is the default DNS route
    QStringList routing(int link) const;
    QStringList takeCalls();
    void refuse(bool on);

public Q_SLOTS:
    void SetLinkDNS(int link, const QList<pxn::ResolvedServer>& servers, const QDBusMessage& call);
    void RevertLink(int link, const QDBusMessage& call);
    void SetLinkDomains(int link, const QList<pxn::ResolvedDomain>& domains,
                        const QDBusMessage& call);
    void SetLinkDefaultRoute(int link, bool on, const QDBusMessage& call);

public:
    QString m_connection;

private:
    bool refused(const QDBusMessage& call);

    mutable std::mutex m_mutex;
    QMap<int, QStringList> m_links;
    QMap<int, QStringList> m_routing;
    QStringList m_calls;
    bool m_refuse = false;
};

// The fake on a dbus-daemon of its own, answering on a thread of its own so
// that blocking calls from the test's threads get their replies. address() is
// empty (with why()) when no bus could start.
class ResolvedOnPrivateBus
{
public:
    ResolvedOnPrivateBus();
    ~ResolvedOnPrivateBus();
    ResolvedOnPrivateBus(const ResolvedOnPrivateBus&) = delete;
    ResolvedOnPrivateBus& operator=(const ResolvedOnPrivateBus&) = delete;

    const QString& address() const { return m_bus.address(); }
    const QString& why() const { return m_why.isEmpty() ? m_bus.why() : m_why; }
    FakeResolved& resolved() { return m_resolved; }

private:
    PrivateBus m_bus;
    QThread m_thread;
    FakeResolved m_resolved;
    QString m_why;
};

} // namespace pxn::test
