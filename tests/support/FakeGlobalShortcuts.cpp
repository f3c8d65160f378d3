/*
 * Plays the desktop portal's global shortcuts service on a private bus. CreateSession and
 * BindShortcuts return a request path at once and send the outcome later as a Response signal on
 * that path, while activate sends the signal of a pressed shortcut. PortalOnPrivateBus runs the
 * portal object in a thread of its own and exports it under the portal's name. The recorded calls,
 * binds and sessions and the prepared bind answer are shared with other threads, so m_mutex guards
 * them.
 */
#include "support/FakeGlobalShortcuts.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QTimer>

namespace pxn::test {

namespace {

const QString kPortalObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The Session object of one session: the client closes it when done.
class FakePortalSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    explicit FakePortalSession(std::function<void()> onClose, QObject* parent)
        : QObject(parent), m_onClose(std::move(onClose))
    {
    }

public Q_SLOTS:
    void Close()
    {
        m_onClose();
        // Deletion is put off to the event loop, because this slot is still running on the object.
        deleteLater();
    }

private:
    std::function<void()> m_onClose;
};

// The registry of programs outside a sandbox, on the portal's object.
class FakePortalRegistry : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")
public:
    explicit FakePortalRegistry(FakeGlobalShortcuts* portal)
        : QDBusAbstractAdaptor(portal), m_portal(portal)
    {
    }

public Q_SLOTS:
    void Register(const QString& appId, const QVariantMap&)
    {
        m_portal->record(QStringLiteral("Register ") + appId);
    }

private:
    FakeGlobalShortcuts* m_portal;
};

// Turns the caller's unique bus name into the form that portal paths use: ":1.42" loses its colon
// and becomes "1_42".
QString senderElement(const QDBusMessage& call)
{
    return call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

FakeGlobalShortcuts::FakeGlobalShortcuts()
{
    // Qt finds adaptors among an object's children when it is exported, so being a child is
    // enough. The parent also deletes it and takes it along to the other thread.
    new FakePortalRegistry(this);
}

void FakeGlobalShortcuts::record(const QString& call)
{
    std::lock_guard lock(m_mutex);
    m_calls.append(call);
}

QStringList FakeGlobalShortcuts::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Sets the answer for later binds. Code 0 accepts them, and another code sends a response without
// results; an empty trigger gives each shortcut the one it asked for.
void FakeGlobalShortcuts::answerBinds(uint code, const QString& trigger)
{
    std::lock_guard lock(m_mutex);
    m_code = code;
    m_trigger = trigger;
}

QList<FakeGlobalShortcuts::Bind> FakeGlobalShortcuts::binds() const
{
    std::lock_guard lock(m_mutex);
    return m_binds;
}

QStringList FakeGlobalShortcuts::sessions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

QStringList FakeGlobalShortcuts::closedSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void FakeGlobalShortcuts::activate(const QString& session, const QString& id)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(kPortalObject, kPortalInterface, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234)
           << QVariantMap();
    // The connection is looked up by the name under which PortalOnPrivateBus opened it.
    QDBusConnection(m_connection).send(signal);
}

// Builds the path from the caller's name and its handle_token, so the client can work it out and
// listen before it calls. Sender ":1.42" with token "t1" gives
// /org/freedesktop/portal/desktop/request/1_42/t1.
QString FakeGlobalShortcuts::requestPath(const QDBusMessage& call, const QVariantMap& options) const
{
    return QStringLiteral("%1/request/%2/%3")
        .arg(kPortalObject, senderElement(call),
             options.value(QStringLiteral("handle_token")).toString());
}

// The arguments are captured by value because the caller has returned by the time the timer fires.
// With this as its context, the timer runs in the portal's thread and lapses if the portal is
// destroyed.
void FakeGlobalShortcuts::respondLater(const QString& request, uint code,
                                       const QVariantMap& results)
{
    // after the method's reply, as the portal answers once the user did
    QTimer::singleShot(0, this, [this, request, code, results] {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        QDBusConnection(m_connection).send(signal);
    });
}

void FakeGlobalShortcuts::sessionClosed(const QString& path)
{
    // Taken off the bus first, so that no further call reaches the session object before it is
    // deleted.
    QDBusConnection(m_connection).unregisterObject(path);
    std::lock_guard lock(m_mutex);
    m_closed.append(path);
}

QDBusObjectPath FakeGlobalShortcuts::CreateSession(const QVariantMap& options,
                                                   const QDBusMessage& call)
{
    const QString session =
        QStringLiteral("%1/session/%2/%3")
            .arg(kPortalObject, senderElement(call),
                 options.value(QStringLiteral("session_handle_token")).toString());
    // The session object is a child of the portal, so one that the client never closes is freed
    // with it.
    QDBusConnection(m_connection)
        .registerObject(session,
                        new FakePortalSession([this, session] { sessionClosed(session); }, this),
                        QDBusConnection::ExportAllSlots);
    {
        std::lock_guard lock(m_mutex);
        m_sessions.append(session);
        m_calls.append(QStringLiteral("CreateSession"));
    }
    const QString request = requestPath(call, options);
    // the handle is a string by the portal's own admission
    respondLater(request, 0, {{QStringLiteral("session_handle"), session}});
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeGlobalShortcuts::BindShortcuts(const QDBusObjectPath& session,
                                                   const QList<PortalShortcut>& shortcuts,
                                                   const QString&, const QVariantMap& options,
                                                   const QDBusMessage& call)
{
    uint code = 0;
    QString trigger;
    {
        std::lock_guard lock(m_mutex);
        m_binds.append({session.path(), shortcuts});
        m_calls.append(QStringLiteral("BindShortcuts"));
        // Code and trigger are copied under one lock, so a bind never mixes the values of two
        // answerBinds calls.
        code = m_code;
        trigger = m_trigger;
    }
    QVariantMap results;
    if (code == 0) {
        PortalShortcuts bound;
        for (const PortalShortcut& s : shortcuts) {
            // A prepared trigger replaces the preferred one for each shortcut in the call, as when
            // the user picks another key.
            const QString chosen =
                trigger.isEmpty()
                    ? s.properties.value(QStringLiteral("preferred_trigger")).toString()
                    : trigger;
            bound.append({s.id,
                          {{QStringLiteral("description"),
                            s.properties.value(QStringLiteral("description"))},
                           {QStringLiteral("trigger_description"), chosen}}});
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
    }
    const QString request = requestPath(call, options);
    respondLater(request, code, results);
    return QDBusObjectPath(request);
}

PortalOnPrivateBus::PortalOnPrivateBus()
{
    if (m_bus.address().isEmpty())
        return;
    // The shortcut types must be known to Qt's D-Bus layer before a call that carries them can be
    // decoded.
    registerPortalShortcutTypes();
    m_portal.m_connection = QStringLiteral("fake-portal");
    // Done before the object is exported: Qt delivers calls in the object's thread, so the portal
    // can answer while the thread that created it is blocked.
    m_portal.moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection connection =
        QDBusConnection::connectToBus(m_bus.address(), m_portal.m_connection);
    // The conditions run in order, so the name is claimed only after the object is exported. A
    // client that sees the name therefore finds the portal behind it.
    if (!connection.isConnected() ||
        !connection.registerObject(kPortalObject, &m_portal,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllProperties |
                                       QDBusConnection::ExportAdaptors) ||
        !connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        m_why = QStringLiteral("the fake portal could not take its name on the private bus");
}

PortalOnPrivateBus::~PortalOnPrivateBus()
{
    // Disconnecting first stops new calls. The thread must then have finished before the QThread
    // and the portal are destroyed.
    QDBusConnection::disconnectFromBus(m_portal.m_connection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace pxn::test

#include "FakeGlobalShortcuts.moc"
