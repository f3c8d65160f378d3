#include "platform/memory/MemoryHotKey.h"

namespace pxn {

bool MemoryHotKey::supported(QString*) const
{
    return true;
}

HotKeyResult MemoryHotKey::registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                          QString* why)
{
    const auto taken = [why](const QString& reason) {
        if (why)
            *why = reason;
        return HotKeyResult::Taken;
    };
    if (m_takenElsewhere.contains(virtualKey))
        return taken(QStringLiteral("another program holds this key"));
    for (const Key& key : std::as_const(m_keys)) {
        if (key.modifiers != modifiers || key.virtualKey != virtualKey)
            continue;
        if (key.id == id)
            return HotKeyResult::Ok;
        return taken(QStringLiteral("the key is already registered under id %1").arg(key.id));
    }
    m_keys.append({id, modifiers, virtualKey});
    return HotKeyResult::Ok;
}

HotKeyResult MemoryHotKey::unregisterHotKey(quint16 id, QString* why)
{
    if (m_keys.removeIf([id](const Key& key) { return key.id == id; }) > 0)
        return HotKeyResult::Ok;
    if (why)
        *why = QStringLiteral("no hot key is registered under id %1").arg(id);
    return HotKeyResult::Failed;
}

bool MemoryHotKey::press(quint16 id)
{
    for (const Key& key : std::as_const(m_keys)) {
        if (key.id == id) {
            Q_EMIT pressed(id);
            return true;
        }
    }
    return false;
}

} // namespace pxn
