#pragma once

class QWidget;

namespace pxn {

struct AppContext;

// Whether the desktop shows tray icons; without one a window hidden into the
// tray could never be brought back.
bool trayAvailable(const AppContext& context);

// Hides the window into the tray where the desktop has one, else minimises
// it to the task bar.
void hideIntoTray(QWidget& window, const AppContext& context);

} // namespace pxn
