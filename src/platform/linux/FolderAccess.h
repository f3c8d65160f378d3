#pragma once

#include <QString>

namespace pxn {

// Whether dir exists and is writable, or the nearest existing folder above it
// is, so it could be created.
bool writableOrCreatable(const QString& dir);

// The user's state folder ($XDG_STATE_HOME, else ~/.local/state): where a
// user keeps for itself what the system keeps in /var/lib.
QString userStateFolder();

} // namespace pxn
