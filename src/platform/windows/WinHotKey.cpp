/*
 * Registers global hot keys with Windows and reports their presses through the pressed signal.
 * Registering a key records the caller's id beside the system id it was given; the native event
 * filter uses that list to translate an arriving WM_HOTKEY back, and unregistering drops every key
 * held under the caller's id. The keys belong to the thread that registered them, not to a window,
 * so registering, unregistering and destruction have to happen on the one thread whose messages
 * the filter sees.
 */
#include "platform/windows/WinHotKey.h"

#include "platform/windows/WinError.h"

#include <QCoreApplication>
#include <optional>
#include <windows.h>

namespace pxn {

namespace {

constexpr quint32 kKnownModifiers =
    HotKeyModifier::Alt | HotKeyModifier::Control | HotKeyModifier::Shift | HotKeyModifier::Win;

} // namespace

WinHotKey::WinHotKey(QObject* parent) : HotKey(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

WinHotKey::~WinHotKey()
{
    // The registrations belong to the thread, not to this object, so without this they would stay
    // taken after it is gone.
    for (const Registration& r : std::as_const(m_registrations))
        UnregisterHotKey(nullptr, r.systemId);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

quint16 WinHotKey::globalAddAtom(const QString& name)
{
    if (name.isEmpty())
        return 0;
    return GlobalAddAtomW(reinterpret_cast<const wchar_t*>(name.utf16()));
}

bool WinHotKey::globalDeleteAtom(quint16 atom)
{
    if (atom == 0)
        return false;
    // the atom is gone when its name no longer reads back
    wchar_t name[256];
    if (GlobalGetAtomNameW(atom, name, 256) == 0)
        return false;
    // GlobalDeleteAtom returns 0 whether or not it worked, so only the last error, cleared
    // beforehand, tells success from failure.
    SetLastError(ERROR_SUCCESS);
    return GlobalDeleteAtom(atom) == 0 && GetLastError() == ERROR_SUCCESS;
}

// Gives the wanted id if it is in range and unused, else the highest unused one, or 0 when none is
// left. With 7 already holding a key, a second key under 7 gets 0xBFFF.
quint16 WinHotKey::freeSystemId(quint16 wanted) const
{
    const auto used = [this](quint16 systemId) {
        for (const Registration& r : std::as_const(m_registrations)) {
            if (r.systemId == systemId)
                return true;
        }
        return false;
    };
    // a program's ids lie in 0..0xBFFF; 0 is never handed out
    if (wanted != 0 && wanted <= 0xBFFF && !used(wanted))
        return wanted;
    for (quint16 systemId = 0xBFFF; systemId > 0; --systemId) {
        if (!used(systemId))
            return systemId;
    }
    return 0;
}

bool WinHotKey::supported(QString* why) const
{
    Q_UNUSED(why);
    return true;
}

HotKeyResult WinHotKey::registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                       QString* why)
{
    if ((modifiers & ~kKnownModifiers) != 0 || virtualKey == 0 || virtualKey > 0xFE) {
        tellWhy(why, QStringLiteral("no such key or modifier"));
        return HotKeyResult::InvalidKey;
    }
    // The same key under the same id again succeeds without a second entry; another key under that
    // id goes on to get a system id of its own.
    for (const Registration& r : std::as_const(m_registrations)) {
        if (r.id == id && r.modifiers == modifiers && r.virtualKey == virtualKey)
            return HotKeyResult::Ok;
    }
    const quint16 systemId = freeSystemId(id);
    if (systemId == 0) {
        tellWhy(why, QStringLiteral("no hot key id is free"));
        return HotKeyResult::Failed;
    }
    if (!RegisterHotKey(nullptr, systemId, UINT(modifiers), UINT(virtualKey))) {
        const DWORD error = GetLastError();
        tellWhy(why, windowsErrorText(error));
        return error == ERROR_HOTKEY_ALREADY_REGISTERED ? HotKeyResult::Taken
                                                        : HotKeyResult::Failed;
    }
    // Recorded only once Windows accepted the key, so a failed attempt leaves nothing to undo.
    m_registrations.append({id, systemId, modifiers, virtualKey});
    return HotKeyResult::Ok;
}

HotKeyResult WinHotKey::unregisterHotKey(quint16 id, QString* why)
{
    bool any = false;
    QString failure;
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        if (it->id != id) {
            ++it;
            continue;
        }
        any = true;
        if (!UnregisterHotKey(nullptr, it->systemId))
            failure = lastWindowsError();
        // The entry goes even when Windows refused, and the loop carries on with the id's other
        // keys; the last failure is the one reported.
        it = m_registrations.erase(it);
    }
    if (!any) {
        tellWhy(why, QStringLiteral("no key is registered under %1").arg(id));
        return HotKeyResult::Failed;
    }
    if (!failure.isEmpty()) {
        tellWhy(why, failure);
        return HotKeyResult::Failed;
    }
    return HotKeyResult::Ok;
}

bool WinHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(eventType);
    Q_UNUSED(result);
    const auto* msg = static_cast<const MSG*>(message);
    if (!msg || msg->message != WM_HOTKEY || msg->hwnd != nullptr)
        return false;
    std::optional<quint16> id;
    for (const Registration& r : std::as_const(m_registrations)) {
        if (WPARAM(r.systemId) == msg->wParam)
            id = r.id;
    }
    if (!id)
        return false;
    const Sighting sighting{quintptr(msg->wParam), qintptr(msg->lParam), quint32(msg->time), true};
    const bool again = m_last.seen && m_last.wParam == sighting.wParam &&
                       m_last.lParam == sighting.lParam && m_last.time == sighting.time;
    // Stored before the signal, so a slot that runs its own event loop already finds this press
    // recorded. A repeat is still consumed; only the signal is withheld.
    m_last = sighting;
    if (!again)
        Q_EMIT pressed(*id);
    return true;
}

} // namespace pxn
