/*
 * Keeps the hot key names and their virtual keys in one table that both functions read, so a name
 * from the list can be turned back into its key.
 */
#include "supervision/HotKeyNames.h"

#include "platform/HotKey.h"

#include <array>
#include <utility>

namespace pxn {

namespace {

const std::array<std::pair<const char*, quint32>, 9> kKeys{{
    {"F6", VirtualKey::F6},
    {"F7", VirtualKey::F7},
    {"F8", VirtualKey::F8},
    {"F9", VirtualKey::F9},
    {"F10", VirtualKey::F10},
    {"F11", VirtualKey::F11},
    {"F12", VirtualKey::F12},
    {"HOME", VirtualKey::Home},
    {"END", VirtualKey::End},
}};

} // namespace

QStringList hotKeyNames()
{
    QStringList names;
    for (const auto& [name, key] : kKeys)
        names.append(QLatin1String(name));
    return names;
}

std::optional<quint32> hotKeyVirtualKey(const QString& name)
{
    // Case counts: "F6" finds its key, "f6" ends in nullopt.
    for (const auto& [keyName, key] : kKeys)
        if (name == QLatin1String(keyName))
            return key;
    return std::nullopt;
}

} // namespace pxn
