#include "platform/memory/MemoryRegistry.h"

namespace pxn {

namespace {

// Only ASCII letters fold, as in the on-disk store, so both agree on which
// names are the same.
QString foldAscii(const QString& s)
{
    QString folded = s;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

QString foldedPath(const QString& key)
{
    return foldAscii(Registry::normalizedKey(key));
}

} // namespace

MemoryRegistry::MemoryRegistry()
{
    m_currentUser.emplace(QString(), Key{});
    m_localMachine.emplace(QString(), Key{});
}

MemoryRegistry::Hive& MemoryRegistry::hiveOf(RegistryHive hive)
{
    return hive == RegistryHive::CurrentUser ? m_currentUser : m_localMachine;
}

bool MemoryRegistry::keyExists(RegistryHive hive, const QString& key)
{
    std::lock_guard lock(m_mutex);
    return hiveOf(hive).contains(foldedPath(key));
}

void MemoryRegistry::createKey(RegistryHive hive, const QString& key)
{
    std::lock_guard lock(m_mutex);
    Hive& keys = hiveOf(hive);
    const QStringList segments = normalizedKey(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& segment : segments) {
        if (!path.isEmpty())
            path += QLatin1Char('\\');
        path += foldAscii(segment);
        keys.try_emplace(path, Key{segment, {}});
    }
}

bool MemoryRegistry::deleteKey(RegistryHive hive, const QString& key)
{
    const QString path = foldedPath(key);
    if (path.isEmpty())
        throw RegistryError("the root of a hive cannot be deleted");
    std::lock_guard lock(m_mutex);
    Hive& keys = hiveOf(hive);
    auto it = keys.find(path);
    if (it == keys.end())
        return false;
    const QString prefix = path + QLatin1Char('\\');
    it = keys.erase(it);
    // Subkeys sort right after the key only when no sibling shares its name
    // as a prefix, so skip over those rather than stopping at the first one.
    while (it != keys.end() && it->first.startsWith(path)) {
        if (it->first.startsWith(prefix))
            it = keys.erase(it);
        else
            ++it;
    }
    return true;
}

std::optional<RegistryValue> MemoryRegistry::value(RegistryHive hive, const QString& key,
                                                   const QString& name)
{
    std::lock_guard lock(m_mutex);
    const Hive& keys = hiveOf(hive);
    const auto k = keys.find(foldedPath(key));
    if (k == keys.end())
        return std::nullopt;
    const auto v = k->second.values.find(foldAscii(name));
    if (v == k->second.values.end())
        return std::nullopt;
    return v->second.value;
}

void MemoryRegistry::setValue(RegistryHive hive, const QString& key, const QString& name,
                              const RegistryValue& value)
{
    std::lock_guard lock(m_mutex);
    Hive& keys = hiveOf(hive);
    const auto k = keys.find(foldedPath(key));
    if (k == keys.end())
        throw RegistryError("registry key '" + normalizedKey(key).toStdString() +
                            "' does not exist");
    auto [v, inserted] = k->second.values.try_emplace(foldAscii(name), NamedValue{name, value});
    if (!inserted)
        v->second.value = value;
}

bool MemoryRegistry::deleteValue(RegistryHive hive, const QString& key, const QString& name)
{
    std::lock_guard lock(m_mutex);
    Hive& keys = hiveOf(hive);
    const auto k = keys.find(foldedPath(key));
    return k != keys.end() && k->second.values.erase(foldAscii(name)) > 0;
}

QStringList MemoryRegistry::valueNames(RegistryHive hive, const QString& key)
{
    std::lock_guard lock(m_mutex);
    const Hive& keys = hiveOf(hive);
    const auto k = keys.find(foldedPath(key));
    QStringList names;
    if (k == keys.end())
        return names;
    for (const auto& [folded, named] : k->second.values)
        names.append(named.name);
    return names;
}

QStringList MemoryRegistry::subkeyNames(RegistryHive hive, const QString& key)
{
    std::lock_guard lock(m_mutex);
    const Hive& keys = hiveOf(hive);
    const QString path = foldedPath(key);
    QStringList names;
    if (!keys.contains(path))
        return names;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('\\');
    for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        if (!it->first.startsWith(prefix))
            break;
        const QStringView rest = QStringView(it->first).mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            names.append(it->second.name);
    }
    return names;
}

} // namespace pxn
