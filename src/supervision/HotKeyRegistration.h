#pragma once

#include <QtGlobal>

namespace pxn {

struct AppContext;

// The line-change hot key, registered under the identifier of the atom
// "MyHotKey" without modifier keys. A key the desktop refuses (held by another
// program, or no global keys here) is only logged: the settings go on as if
// it were registered. A desktop that binds keys itself (the global-shortcuts
// portal) keeps it as "next-line", described in the user's language, and
// answers later: the settings dialog shows how that stands.
void SetHotKeyClick(AppContext& context, quint32 virtualKey);

// Releases the hot key and the atom SetHotKeyClick added; errors are ignored.
void unregisterLineChangeHotKey(AppContext& context);

} // namespace pxn
