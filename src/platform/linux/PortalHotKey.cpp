/*
 * Binds global hot keys by talking to the desktop portal over a D-Bus connection of its own. The
 * wanted keys live in one map; a changed map closes the old session and starts a chain of
 * CreateSession, its Response, BindShortcuts and its Response. The stage tells which answer is
 * due, and the path of the awaited request filters out answers to earlier attempts. One result and
 * one detail text stand for all keys together, and bindingChanged announces a change to them. Key
 * presses arrive as portal signals and are mapped back to ids by shortcut name.
 */
#include "platform/linux/PortalHotKey.h"

#include "platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <atomic>

namespace pxn {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kResponseSignal = QStringLiteral("Response");
// a portal that is started on demand may take a moment
constexpr int kPortalProbeTimeoutMs = 3000;

// A name per object gives each one a private connection, so disconnecting it in the destructor
// cannot cut off another user of the bus.
QString nextPortalConnectionName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("pxn-portal-%1").arg(++count);
}

// Unique and not guessable, as the portal asks; a valid path element.
QString newPortalToken()
{
    // The counter keeps tokens distinct within the process even if the random part repeats. A
    // count of 3 with random 0xbeef gives "pxn3_0000beef".
    static std::atomic<int> count{0};
    return QStringLiteral("pxn%1_%2")
        .arg(++count)
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

QString portalRefusal(uint code)
{
    switch (code) {
    case 1:
        return QStringLiteral("the shortcut dialog of the desktop was cancelled");
    case 2:
        return QStringLiteral("the desktop ended the request without binding the key");
    default:
        return QStringLiteral("the desktop answered the request with code %1").arg(code);
    }
}

// The session handle is a string by the portal's own admission, though some
// implementations send an object path.
QString sessionPathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QString portalModifierNames(quint32 modifiers)
{
    struct Name
    {
        quint32 flag;
        const char* name;
    };
    // The table order fixes the order in the text, whatever way the flags were combined.
    // registerHotKey compares triggers as strings, so equal keys must spell equally.
    static constexpr Name kNames[] = {{HotKeyModifier::Control, "CTRL+"},
                                      {HotKeyModifier::Alt, "ALT+"},
                                      {HotKeyModifier::Shift, "SHIFT+"},
                                      {HotKeyModifier::Win, "LOGO+"}};
    QString out;
    for (const Name& n : kNames)
        if (modifiers & n.flag)
            out += QLatin1String(n.name);
    return out;
}

// The xkbcommon keysym name of a virtual key; empty for keys without one.
QString keysymName(quint32 virtualKey)
{
    // Relies on the function keys having consecutive codes: for F6 the difference to F1 is 5, and
    // 5 + 1 gives "F6".
    if (virtualKey >= VirtualKey::F1 && virtualKey <= VirtualKey::F24)
        return QStringLiteral("F%1").arg(virtualKey - VirtualKey::F1 + 1);
    if ((virtualKey >= '0' && virtualKey <= '9'))
        return QString(QChar(virtualKey));
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return QString(QChar(virtualKey + ('a' - 'A'))); // the unshifted letter
    switch (virtualKey) {
    case VirtualKey::Home:
        return QStringLiteral("Home");
    case VirtualKey::End:
        return QStringLiteral("End");
    case VirtualKey::PageUp:
        return QStringLiteral("Page_Up");
    case VirtualKey::PageDown:
        return QStringLiteral("Page_Down");
    case VirtualKey::Insert:
        return QStringLiteral("Insert");
    case VirtualKey::Delete:
        return QStringLiteral("Delete");
    default:
        return {};
    }
}

} // namespace

// Writes the string and the dictionary as one D-Bus structure. The order has to match the reading
// operator below.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut)
{
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut)
{
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

void registerPortalShortcutTypes()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

QString portalTrigger(quint32 modifiers, quint32 virtualKey)
{
    constexpr quint32 kKnown =
        HotKeyModifier::Alt | HotKeyModifier::Control | HotKeyModifier::Shift | HotKeyModifier::Win;
    const QString key = keysymName(virtualKey);
    // An unknown modifier bit rejects the key as a whole; dropping the bit would ask the desktop
    // for a different combination than the caller wanted.
    if (key.isEmpty() || (modifiers & ~kKnown))
        return {};
    return portalModifierNames(modifiers) + key;
}

// Blocks while it probes: with an appId there are two calls of up to 3000 ms each, so a silent
// portal can hold the caller for about 6 seconds. Without an appId it is one call.
std::unique_ptr<PortalHotKey> PortalHotKey::create(const QString& appId, const QString& busAddress,
                                                   QString* why, QObject* parent)
{
    const QString name = nextPortalConnectionName();
    QDBusConnection bus = busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(busAddress, name);
    // Failures after connecting leave through here, because the named connection stays registered
    // with QtDBus until it is disconnected by name. On success the new object takes over the name
    // and disconnects in its destructor.
    const auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    if (!appId.isEmpty()) {
        // before any other call to the portal, or it is refused; a portal too
        // old for it, or a sandbox, tells the program apart by itself
        QDBusMessage registration = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
            QStringLiteral("Register"));
        registration << appId << QVariantMap();
        const QDBusMessage registered = bus.call(registration, QDBus::Block, kPortalProbeTimeoutMs);
        // A refused registration is logged and no more, since the shortcuts may work without it.
        if (registered.type() != QDBusMessage::ReplyMessage)
            qCInfo(lcPlatform) << "the portal did not take the application id:"
                               << registered.errorMessage();
    }
    // Reading the version doubles as the test whether the portal has the shortcuts interface at
    // all.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kShortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kPortalProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fail(QStringLiteral("the desktop portal offers no global shortcuts: ") +
                    reply.errorMessage());
    // Properties.Get wraps its value in a variant, hence the double unwrapping. A value that is no
    // number becomes 0 and is turned down below.
    const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    if (version == 0)
        return fail(QStringLiteral("the desktop portal offers no global shortcuts"));
    return std::unique_ptr<PortalHotKey>(new PortalHotKey(name, version, parent));
}

PortalHotKey::PortalHotKey(QString connectionName, uint version, QObject* parent)
    : HotKey(parent), m_connectionName(std::move(connectionName)), m_version(version)
{
    registerPortalShortcutTypes();
    QDBusConnection bus(m_connectionName);
    // The portal builds request paths from the caller's unique name without its colon and with
    // underscores for dots: ":1.42" becomes "1_42".
    m_sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // the whole message: the slot's types need no registration by name first
    const bool following =
        bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                    this, SLOT(activated(QDBusMessage))) &&
        bus.connect(kPortalService, kPortalPath, kShortcutsInterface,
                    QStringLiteral("ShortcutsChanged"), this, SLOT(shortcutsChanged(QDBusMessage)));
    if (!following)
        qCInfo(lcPlatform) << "cannot follow the portal's shortcut signals:"
                           << bus.lastError().message();
}

PortalHotKey::~PortalHotKey()
{
    // The Close messages need the connection, so they are sent before it is dropped.
    closeSession();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// The constructor is private and create() builds an object only after the portal has answered with
// a version, so an existing object means support.
bool PortalHotKey::supported(QString*) const
{
    return true;
}

HotKeyResult PortalHotKey::binding(QString* detail) const
{
    if (detail)
        *detail = m_detail;
    return m_result;
}

// Does not wait for the desktop. A new or changed key normally returns Pending, and the outcome
// follows through bindingChanged() and binding(). When the key is already bound, *why receives the
// trigger text the desktop reported, so a filled *why is no sign of failure.
HotKeyResult PortalHotKey::registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                          QString* why)
{
    const QString trigger = portalTrigger(modifiers, virtualKey);
    if (trigger.isEmpty()) {
        if (why)
            *why = QStringLiteral("key 0x%1 with modifiers 0x%2 has no name the desktop knows")
                       .arg(virtualKey, 0, 16)
                       .arg(modifiers, 0, 16);
        return HotKeyResult::InvalidKey;
    }
    // Asking again for the same key while it is bound or pending leaves the session alone. After a
    // failure the same call tries again, which may bring the desktop's dialog back.
    const bool same = m_wanted.value(id) == trigger;
    if (!same || (m_result != HotKeyResult::Ok && m_result != HotKeyResult::Pending)) {
        // The map is updated first because rebind() builds its request from it.
        m_wanted.insert(id, trigger);
        rebind();
    }
    if (m_result == HotKeyResult::Pending && why)
        *why = QStringLiteral("the desktop is asked to bind the key");
    else if (why)
        *why = m_detail;
    return m_result;
}

// Ok means that the id is gone from the map. Keys that remain are bound anew in a fresh session,
// so their state goes back to Pending and they cannot fire until the desktop has answered.
HotKeyResult PortalHotKey::unregisterHotKey(quint16 id, QString* why)
{
    if (!m_wanted.remove(id)) {
        if (why)
            *why = QStringLiteral("no hot key is registered under id %1").arg(id);
        return HotKeyResult::Failed;
    }
    rebind();
    return HotKeyResult::Ok;
}

void PortalHotKey::rebind()
{
    // Ending the old session and request first makes late answers to them fail the path checks in
    // the handlers.
    closeSession();
    if (m_wanted.isEmpty()) {
        // With no keys left there is nothing to ask for, so the state is Ok at once and no session
        // is opened.
        settle(HotKeyResult::Ok, {});
        return;
    }
    m_stage = Stage::OpeningSession;
    // Set directly, not through settle(), which would log a result other than Ok as a refusal by
    // the desktop.
    m_result = HotKeyResult::Pending;
    m_detail.clear();
    // This token names the session; request() adds a second one, handle_token, that names the
    // request.
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), newPortalToken()}});
    Q_EMIT bindingChanged();
}

// Second step of the chain, valid only once m_session holds the path from the first answer. The
// name from keyName() serves as the shortcut id, and takeBound() and activated() compare against
// the same name, so it has to stay stable for an id.
void PortalHotKey::bindShortcuts()
{
    m_stage = Stage::Binding;
    PortalShortcuts shortcuts;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        const KeyName name = keyName(it.key());
        shortcuts.append({name.name,
                          {{QStringLiteral("description"), name.description},
                           {QStringLiteral("preferred_trigger"), it.value()}}});
    }
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString()},
            {});
}

// Options go in as the last argument, so callers pass the other arguments in the order the portal
// method expects. The call has two answers: the method reply, handled below, gives the request
// path or an error; the Response signal, handled in requestAnswered(), carries the real outcome.
void PortalHotKey::request(const QString& method, QList<QVariant> arguments, QVariantMap options)
{
    const QString token = newPortalToken();
    options.insert(QStringLiteral("handle_token"), token);
    // followed before the call, so an answer that comes at once is not missed
    const QString expected = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, m_sender, token);
    followRequest(expected);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected, method] {
            watcher->deleteLater();
            // The Response may also have come before this reply. Then m_request is already empty
            // or names the next request, and following this path again would disturb it.
            if (m_request != expected)
                return; // a request given up meanwhile
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                // A refused call has no request to close. Forgetting it first keeps closeSession()
                // from sending Close to that path.
                forgetRequest();
                closeSession();
                settle(HotKeyResult::Failed, QStringLiteral("the desktop portal refused %1: %2")
                                                 .arg(method, reply.error().message()));
                return;
            }
            // an older portal makes up a path of its own
            if (reply.value().path() != expected)
                followRequest(reply.value().path());
        });
}

// One request is followed at a time: the signal connection of the previous one is removed before
// the new path takes its place.
void PortalHotKey::followRequest(const QString& path)
{
    forgetRequest();
    m_request = path;
    QDBusConnection(m_connectionName)
        .connect(kPortalService, path, kRequestInterface, kResponseSignal, this,
                 SLOT(requestAnswered(QDBusMessage)));
}

// Stops listening without telling the portal. To withdraw a request that is still open,
// closeSession() sends Close before it calls this.
void PortalHotKey::forgetRequest()
{
    if (m_request.isEmpty())
        return;
    QDBusConnection(m_connectionName)
        .disconnect(kPortalService, m_request, kRequestInterface, kResponseSignal, this,
                    SLOT(requestAnswered(QDBusMessage)));
    m_request.clear();
}

// Brings the object back to Idle from whatever stage it is in, and does no harm when nothing is
// open. It leaves m_result and m_detail untouched, so callers set these afterwards.
void PortalHotKey::closeSession()
{
    QDBusConnection bus(m_connectionName);
    if (!m_request.isEmpty()) {
        // a dialog still open for a key no longer wanted goes away
        bus.send(QDBusMessage::createMethodCall(kPortalService, m_request, kRequestInterface,
                                                QStringLiteral("Close")));
    }
    // Has to come after the Close above, which still needs the path in m_request.
    forgetRequest();
    if (!m_session.isEmpty())
        bus.send(QDBusMessage::createMethodCall(kPortalService, m_session, kSessionInterface,
                                                QStringLiteral("Close")));
    m_session.clear();
    m_stage = Stage::Idle;
}

void PortalHotKey::requestAnswered(const QDBusMessage& response)
{
    const QList<QVariant> args = response.arguments();
    // Answers to a request that was replaced or given up carry another path and are dropped here.
    if (response.path() != m_request || args.size() < 2)
        return;
    // A request ends with its Response, so it must not be closed later. This also has to precede
    // bindShortcuts(), which stores the path of the next request in m_request.
    forgetRequest();
    const uint code = args.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(args.at(1));
    // Zero means success; portalRefusal() puts the other codes into words.
    if (code != 0) {
        closeSession();
        settle(HotKeyResult::Failed, portalRefusal(code));
        return;
    }
    if (m_stage == Stage::OpeningSession) {
        m_session = sessionPathText(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            closeSession();
            settle(HotKeyResult::Failed, QStringLiteral("the desktop portal opened no session"));
            return;
        }
        bindShortcuts();
        return;
    }
    if (m_stage == Stage::Binding) {
        // Set before takeBound(), which can emit bindingChanged(). A listener may register another
        // key at that point and start a new session, and its stage must not be overwritten with
        // Done.
        m_stage = Stage::Done;
        takeBound(qdbus_cast<PortalShortcuts>(results.value(QStringLiteral("shortcuts"))));
    }
}

// All or nothing: one wanted key missing from the list makes the whole result Failed, even if
// others were bound. The session stays open in that case, so a later ShortcutsChanged signal can
// still turn the result into Ok.
void PortalHotKey::takeBound(const PortalShortcuts& bound)
{
    QStringList triggers;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        const QString name = keyName(it.key()).name;
        const auto found = std::find_if(bound.cbegin(), bound.cend(),
                                        [&](const PortalShortcut& s) { return s.id == name; });
        if (found == bound.cend()) {
            settle(HotKeyResult::Failed,
                   QStringLiteral("the desktop bound no key to \"%1\"").arg(name));
            return;
        }
        const QString trigger =
            found->properties.value(QStringLiteral("trigger_description")).toString();
        // A bound key without a description still counts as bound; it is just absent from the
        // detail text. Two keys may thus give "Ctrl+F6" alone instead of a list of two.
        if (!trigger.isEmpty())
            triggers.append(trigger);
    }
    settle(HotKeyResult::Ok, triggers.join(QStringLiteral(", ")));
}

void PortalHotKey::settle(HotKeyResult result, const QString& detail)
{
    if (result != HotKeyResult::Ok)
        qCInfo(lcPlatform) << "the desktop did not bind the hot key:" << detail;
    else if (!detail.isEmpty())
        qCInfo(lcPlatform) << "the desktop bound the hot key to" << detail;
    // Compared before the members are overwritten and signalled after, so a listener that calls
    // binding() sees the new state, and a repeated outcome stays silent.
    const bool changed = result != m_result || detail != m_detail;
    m_result = result;
    m_detail = detail;
    if (changed)
        Q_EMIT bindingChanged();
}

void PortalHotKey::activated(const QDBusMessage& activation)
{
    // session_handle, shortcut_id, timestamp, options
    const QList<QVariant> args = activation.arguments();
    // The check for an empty session matters: an argument of the wrong type casts to an empty
    // path, which would equal an empty m_session.
    if (args.size() < 2 || m_session.isEmpty() ||
        qdbus_cast<QDBusObjectPath>(args.at(0)).path() != m_session)
        return;
    const QString shortcutId = args.at(1).toString();
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it)
        if (keyName(it.key()).name == shortcutId) {
            // The loop ends right after the signal, because a listener may register or remove a
            // key and so change the map being walked.
            Q_EMIT pressed(it.key());
            return;
        }
}

void PortalHotKey::shortcutsChanged(const QDBusMessage& change)
{
    // the user gave the key another trigger in the desktop's settings
    const QList<QVariant> args = change.arguments();
    // Before Done the pending Response will bring the bound keys anyway, so earlier changes are
    // ignored.
    if (args.size() < 2 || m_stage != Stage::Done ||
        qdbus_cast<QDBusObjectPath>(args.at(0)).path() != m_session)
        return;
    takeBound(qdbus_cast<PortalShortcuts>(args.at(1)));
}

// Takes ownership of desktop, which must not be null. If the portal is chosen, desktop is
// destroyed on return; otherwise the caller gets the same object back.
std::unique_ptr<HotKey> preferPortalHotKey(std::unique_ptr<HotKey> desktop, const QString& appId,
                                           const QString& busAddress)
{
    if (desktop->supported())
        return desktop;
    QString why;
    if (std::unique_ptr<PortalHotKey> portal = PortalHotKey::create(appId, busAddress, &why)) {
        qCInfo(lcPlatform) << "hot keys through the desktop's global-shortcuts portal, version"
                           << portal->portalVersion();
        return portal;
    }
    qCInfo(lcPlatform) << "no hot keys through a portal:" << why;
    return desktop;
}

} // namespace pxn
