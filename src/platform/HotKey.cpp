/*
 * Maps case-folded names to counted 16-bit numbers, and gives hot-key backends their default
 * answers plus a fallback that refuses each registration. Every add() raises a name's count, so it
 * needs its own remove(); find() leaves the count alone.
 */
#include "platform/HotKey.h"

namespace pxn {

namespace {
constexpr int kFirstAtom = 0xC000;
constexpr int kLastAtom = 0xFFFF;
} // namespace

quint16 AtomTable::add(const QString& name)
{
    if (name.isEmpty())
        return 0;
    const QString key = name.toCaseFolded();
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        ++it->count;
        return it->atom;
    }
    // Picks the lowest number no entry holds, so freed ones return: with 0xC000 and 0xC002 held,
    // the next is 0xC001. An int counter can pass 0xFFFF and end the loop.
    for (int atom = kFirstAtom; atom <= kLastAtom; ++atom) {
        bool used = false;
        for (const Entry& e : std::as_const(m_entries))
            used = used || e.atom == atom;
        if (!used) {
            m_entries.insert(key, Entry{quint16(atom), 1});
            return quint16(atom);
        }
    }
    return 0;
}

bool AtomTable::remove(quint16 atom)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->atom != atom)
            continue;
        // Erasing invalidates the iterator, so the loop must not continue afterwards.
        if (--it->count == 0)
            m_entries.erase(it);
        return true;
    }
    return false;
}

quint16 AtomTable::find(const QString& name) const
{
    // A missing name yields a default Entry, whose atom is 0.
    return m_entries.value(name.toCaseFolded()).atom;
}

HotKeyResult HotKey::binding(QString* detail) const
{
    if (detail)
        detail->clear();
    return HotKeyResult::Ok;
}

HotKey::KeyName HotKey::keyName(quint16 id) const
{
    const auto named = m_names.constFind(id);
    if (named != m_names.cend())
        return *named;
    // Id 7 without a stored name gives "hotkey-7" twice.
    const QString name = QStringLiteral("hotkey-%1").arg(id);
    return {name, name};
}

} // namespace pxn

namespace pxn {

bool UnavailableHotKey::supported(QString* why) const
{
    if (why)
        *why = m_reason;
    return false;
}

HotKeyResult UnavailableHotKey::registerHotKey(quint16, quint32, quint32, QString* why)
{
    // Called just to fill in the reason.
    supported(why);
    return HotKeyResult::NotSupported;
}

HotKeyResult UnavailableHotKey::unregisterHotKey(quint16, QString* why)
{
    supported(why);
    return HotKeyResult::NotSupported;
}

} // namespace pxn
