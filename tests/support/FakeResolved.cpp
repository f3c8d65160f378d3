/*
 * Answers the manager's D-Bus calls from two maps, one of servers and one of routing words for
 * each link, and keeps a line of text for every call. The slots run on the thread the fake was
 * moved to, while tests read and set the same maps from their own threads, so the public methods
 * share one mutex. A change is logged first, then put to refused(), and reaches the maps only if
 * that returns false. ResolvedOnPrivateBus ties the fake to its bus and thread and undoes both in
 * order.
 */
#include "support/FakeResolved.h"

#include <QDBusConnection>
#include <arpa/inet.h>

namespace pxn::test {

namespace {

QString text(const ResolvedServer& server)
{
    // Sized for the longest text of either family; the zero fill leaves an empty string if
    // inet_ntop fails.
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(server.family, server.address.constData(), out, sizeof out);
    return QString::fromLatin1(out);
}

} // namespace

QList<ResolvedLinkServer> FakeResolved::dns() const
{
    std::lock_guard lock(m_mutex);
    QList<ResolvedLinkServer> all{{0, AF_INET, QByteArray::fromHex("01010101")}}; // global
    for (auto link = m_links.cbegin(); link != m_links.cend(); ++link) {
        for (const QString& server : link.value()) {
            QByteArray bytes(16, '\0');
            const int family = server.contains(QLatin1Char(':')) ? AF_INET6 : AF_INET;
            ::inet_pton(family, server.toLatin1().constData(), bytes.data());
            bytes.resize(family == AF_INET ? 4 : 16);
            all << ResolvedLinkServer{link.key(), family, bytes};
        }
    }
    return all;
}

void FakeResolved::setLink(int link, const QStringList& servers)
{
    std::lock_guard lock(m_mutex);
    m_links[link] = servers;
}

QStringList FakeResolved::link(int link) const
{
    std::lock_guard lock(m_mutex);
    return m_links.value(link);
}

QStringList FakeResolved::routing(int link) const
{
    std::lock_guard lock(m_mutex);
    return m_routing.value(link);
}

QStringList FakeResolved::takeCalls()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
}

void FakeResolved::refuse(bool on)
{
    std::lock_guard lock(m_mutex);
    m_refuse = on;
}

void FakeResolved::SetLinkDNS(int link, const QList<pxn::ResolvedServer>& servers,
                              const QDBusMessage& call)
{
    QStringList texts;
    for (const ResolvedServer& server : servers)
        texts << text(server);
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("SetLinkDNS %1 %2").arg(link).arg(texts.join(QLatin1Char(',')));
    if (!refused(call))
        m_links[link] = texts;
}

void FakeResolved::RevertLink(int link, const QDBusMessage& call)
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("RevertLink %1").arg(link);
    if (!refused(call)) {
        m_links.remove(link);
        m_routing.remove(link);
    }
}

void FakeResolved::SetLinkDomains(int link, const QList<pxn::ResolvedDomain>& domains,
                                  const QDBusMessage& call)
{
    QStringList names;
    for (const ResolvedDomain& domain : domains)
        names << (domain.routingOnly ? QStringLiteral("~") : QString()) + domain.name;
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("SetLinkDomains %1 %2").arg(link).arg(names.join(u','));
    if (refused(call))
        return;
    QStringList& routing = m_routing[link];
    // The default-route word shares this list with the domains but is set by another call, so it
    // must survive the replacement: "~.", "default-route" given the domain "corp" becomes "corp",
    // "default-route".
    const bool wasDefault = routing.contains(QStringLiteral("default-route"));
    routing = names;
    if (wasDefault)
        routing << QStringLiteral("default-route");
}

void FakeResolved::SetLinkDefaultRoute(int link, bool on, const QDBusMessage& call)
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("SetLinkDefaultRoute %1 %2").arg(link).arg(on);
    if (refused(call))
        return;
    QStringList& routing = m_routing[link];
    // Removed first, so that switching it on twice still leaves a single word, at the end of the
    // list.
    routing.removeAll(QStringLiteral("default-route"));
    if (on)
        routing << QStringLiteral("default-route");
}

// The caller must already hold m_mutex: m_refuse is read here without locking, and locking again
// would deadlock.
bool FakeResolved::refused(const QDBusMessage& call)
{
    if (!m_refuse)
        return false;
    // Keeps QtDBus from sending its own empty reply when the slot returns, so the error below is
    // the only answer.
    call.setDelayedReply(true);
    QDBusConnection(m_connection)
        .send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                    QStringLiteral("Access denied")));
    return true;
}

ResolvedOnPrivateBus::ResolvedOnPrivateBus()
{
    // Without a bus the thread is never started; quit() and wait() in the destructor then return
    // at once.
    if (m_bus.address().isEmpty())
        return;
    registerResolvedTypes();
    m_resolved.m_connection = QStringLiteral("fake-resolved");
    m_resolved.moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection connection =
        QDBusConnection::connectToBus(m_bus.address(), m_resolved.m_connection);
    // The service name is taken last, so a client that sees the name finds the object already
    // exported.
    if (!connection.isConnected() ||
        !connection.registerObject(QStringLiteral("/org/freedesktop/resolve1"), &m_resolved,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllProperties) ||
        !connection.registerService(QStringLiteral("org.freedesktop.resolve1")))
        m_why = QStringLiteral("the fake resolved could not take its name on the private bus");
}

ResolvedOnPrivateBus::~ResolvedOnPrivateBus()
{
    // Calls are cut off before the thread ends, and the thread must have ended before the members
    // go, since destroying a running QThread aborts the program.
    QDBusConnection::disconnectFromBus(m_resolved.m_connection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace pxn::test
