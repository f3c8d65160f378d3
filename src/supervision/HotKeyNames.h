#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pxn {

// The keys the line-change hot key can use: "F6" to "F12", "HOME" and "END".
QStringList hotKeyNames();

// The virtual key of a hot key name; none unless the name matches exactly.
std::optional<quint32> hotKeyVirtualKey(const QString& name);

} // namespace pxn
