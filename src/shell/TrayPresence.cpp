/*
 * Sends a window to the tray or the task bar.
 */
#include "shell/TrayPresence.h"

#include "shell/AppContext.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace pxn {

bool trayAvailable(const AppContext& context)
{
    // A check set in the context takes the place of Qt's own answer.
    if (context.systemTrayAvailable)
        return context.systemTrayAvailable();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void hideIntoTray(QWidget& window, const AppContext& context)
{
    if (trayAvailable(context))
        window.hide();
    else
        window.showMinimized();
}

} // namespace pxn
