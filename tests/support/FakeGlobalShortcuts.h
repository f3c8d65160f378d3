#pragma once

#include "platform/linux/PortalHotKey.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace pxn::test {

// Plays the desktop portal's global shortcuts (and its registry of host
// applications) on a private bus: sessions and binds answer through Request objects' Response
// signals after the method returned, as the portal does; the "user" takes the preferred trigger,
// picks another one, or refuses the bind with a response code.
class FakeGlobalShortcuts : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    FakeGlobalShortcuts();

    struct Bind
    {
        QString session;
        PortalShortcuts shortcuts;
    };

    uint version() const { return 1; }
    // How the next binds are answered: code 0 binds, with trigger as the
    // user's pick (empty: the preferred trigger, as the portal spells it).
    void answerBinds(uint code, const QString& trigger = {});
    QList<Bind> binds() const;
    QStringList sessions() const;
    QStringList closedSessions() const;
    // The methods called, in order: "Register APP-ID", "CreateSession", "BindShortcuts".
    QStringList calls() const;
    void record(const QString& call);
    // The desktop reports a press of shortcut id in session.
    void activate(const QString& session, const QString& id);

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call);
    // spelled out: QtDBus finds the slot by the name of its types
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                  const QList<pxn::PortalShortcut>& shortcuts,
                                  const QString& parentWindow, const QVariantMap& options,
                                  const QDBusMessage& call);

public:
    QString m_connection;

private:
    QString requestPath(const QDBusMessage& call, const QVariantMap& options) const;
    void respondLater(const QString& request, uint code, const QVariantMap& results);
    void sessionClosed(const QString& path);

    mutable std::mutex m_mutex;
    uint m_code = 0;
    QString m_trigger;
    QList<Bind> m_binds;
    QStringList m_sessions;
    QStringList m_closed;
    QStringList m_calls;
};

// The fake on a dbus-daemon of its own, answering on a thread of its own.
// address() is empty (with why()) when no bus could start.
class PortalOnPrivateBus
{
public:
    PortalOnPrivateBus();
    ~PortalOnPrivateBus();
    PortalOnPrivateBus(const PortalOnPrivateBus&) = delete;
    PortalOnPrivateBus& operator=(const PortalOnPrivateBus&) = delete;

    const QString& address() const { return m_bus.address(); }
    const QString& why() const { return m_why.isEmpty() ? m_bus.why() : m_why; }
    FakeGlobalShortcuts& portal() { return m_portal; }

private:
    PrivateBus m_bus;
    QThread m_thread;
    FakeGlobalShortcuts m_portal;
    QString m_why;
};

} // namespace pxn::test
