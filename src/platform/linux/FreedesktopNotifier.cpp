/*
 * Shows desktop notices by sending a Notify call over D-Bus. Given a bus address, the constructor
 * opens a connection under a name of its own, notify looks it up by that name and the destructor
 * drops it. An empty m_connectionName stands for the shared session bus, which is not closed here.
 */
#include "platform/linux/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace pxn {

namespace {

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString appName, QString busAddress)
    : m_appName(std::move(appName)), m_busAddress(std::move(busAddress))
{
    if (!m_busAddress.isEmpty()) {
        // Qt finds connections by name across the whole process; the object's address keeps those
        // of several notifiers apart.
        m_connectionName = QStringLiteral("pxn-notifier-%1").arg(reinterpret_cast<quintptr>(this));
        // A failed connect is not reported here; notify finds it through isConnected.
        QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    }
}

FreedesktopNotifier::~FreedesktopNotifier()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// True means the message was handed to the bus, not that a notice was shown.
bool FreedesktopNotifier::notify(const QString& title, const QString& text, int timeoutMs,
                                 QString* why)
{
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        setWhy(why, QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        return false;
    }
    // The arguments must match the service's signature in type and order, hence the unsigned 0u (a
    // new notice, replacing none) and the empty list and map.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, time-out
    call << m_appName << 0u << QStringLiteral("dialog-information") << title << text
         << QStringList() << QVariantMap() << timeoutMs;
    // no reply is awaited: a slow or missing notification service must not
    // hold the window
    if (!bus.send(call)) {
        setWhy(why,
               QStringLiteral("the notice could not be sent: %1").arg(bus.lastError().message()));
        return false;
    }
    return true;
}

} // namespace pxn
