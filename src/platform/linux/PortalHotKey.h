#pragma once

#include "platform/HotKey.h"

#include <QDBusArgument>
#include <QMap>
#include <QMetaType>
#include <QVariantMap>
#include <memory>

class QDBusMessage;

namespace pxn {

// One shortcut as the global-shortcuts portal passes them: its id and a
// dictionary (description, preferred_trigger going in; description,
// trigger_description coming back).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);
using PortalShortcuts = QList<PortalShortcut>;
// Makes PortalShortcut known to QtDBus; called by PortalHotKey, for others once before use.
void registerPortalShortcutTypes();

// A key in the portal's trigger form ("CTRL+ALT+F6", "SHIFT+a", "Page_Up");
// empty when the key or a modifier has none.
QString portalTrigger(quint32 modifiers, quint32 virtualKey);

// Hot keys through the desktop's global-shortcuts portal, where a Wayland
// desktop lets programs have keys for the whole desktop. Registration is
// asked of the desktop, which answers later (often after a dialog in which
// the user may pick another key): registerHotKey() says Pending, binding()
// says how it stands, bindingChanged() tells when that changes. The portal
// binds the keys of a session once, so every change opens a new session with
// all the keys wanted; a second key under an id replaces the first.
class PortalHotKey final : public HotKey
{
    Q_OBJECT

public:
    // The portal on the session bus (busAddress empty) or on the bus at
    // busAddress; null with *why where it offers no global shortcuts. A
    // program outside a sandbox tells the portal its appId (the name of its
    // .desktop file), under which the desktop keeps its keys.
    static std::unique_ptr<PortalHotKey> create(const QString& appId,
                                                const QString& busAddress = {},
                                                QString* why = nullptr, QObject* parent = nullptr);
    ~PortalHotKey() override;

    bool supported(QString* why = nullptr) const override;
    HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                QString* why = nullptr) override;
    HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) override;
    HotKeyResult binding(QString* detail = nullptr) const override;

    uint portalVersion() const { return m_version; }

private slots:
    void requestAnswered(const QDBusMessage& response);
    void activated(const QDBusMessage& activation);
    void shortcutsChanged(const QDBusMessage& change);

private:
    PortalHotKey(QString connectionName, uint version, QObject* parent);

    enum class Stage
    {
        Idle,
        OpeningSession,
        Binding,
        Done,
    };

    void rebind();
    void bindShortcuts();
    // Calls method with a fresh handle_token in options, following the
    // Response of the request it makes.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options);
    void followRequest(const QString& path);
    void forgetRequest();
    void closeSession();
    void settle(HotKeyResult result, const QString& detail);
    void takeBound(const PortalShortcuts& bound);

    QString m_connectionName;
    uint m_version = 0;
    QString m_sender;                // our unique name as the portal spells it in its paths
    QMap<quint16, QString> m_wanted; // id -> trigger asked for
    Stage m_stage = Stage::Idle;
    QString m_request; // the path of the request whose answer is awaited
    QString m_session;
    HotKeyResult m_result = HotKeyResult::Ok;
    QString m_detail;
};

// The desktop's own hot keys where they work; else the global-shortcuts
// portal where the session bus (or the bus at busAddress) offers it; else the
// desktop's answer, which says why there are none.
std::unique_ptr<HotKey> preferPortalHotKey(std::unique_ptr<HotKey> desktop, const QString& appId,
                                           const QString& busAddress = {});

} // namespace pxn

Q_DECLARE_METATYPE(pxn::PortalShortcut)
