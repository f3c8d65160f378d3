#pragma once

class QString;

namespace pxn {

// The few operations of the main window that its controllers call.
class MainWindowOps
{
public:
    virtual ~MainWindowOps() = default;

    // A tray balloon with the information icon, shown for 10 seconds.
    virtual void showBalloon(const QString& title, const QString& text) = 0;
    // The one way back from the split routes: removes them when the connect
    // added them and clears RoutesAdded; errors are ignored.
    virtual void removeSplitRoutes() = 0;
    // Hides the window; the tray icon stays.
    virtual void hideToTray() = 0;
};

} // namespace pxn
