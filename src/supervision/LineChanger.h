#pragma once

#include <QModelIndex>
#include <QObject>

namespace pxn {

struct AppContext;
class Connector;
class Disconnector;
struct MainControls;

// Moves the connection to the next line of the list: automatically at the
// interval the settings give, or at once on the global hot key, optionally
// clearing the browsers' cookies and cache on the way. One-key changes are
// spaced by a lock-out.
class LineChanger final : public QObject
{
    Q_OBJECT
public:
    // Dials with the line changes' twins of the connect and the disconnect.
    LineChanger(AppContext& context, MainControls& window, Connector& connector,
                Disconnector& disconnector);

    void autochangelineTimer();
    void onechangelineClick();
    void onechangetimeTimer();
    // Whatever key it was: the hidden menu item runs the one-key change.
    void HotKeyDown(quint16 id);

    // The browsers' cookies and cache. False when the clearing was refused
    // altogether; the change then goes on without it.
    bool DeleteIECookies();
    bool DeleteIECache();

private:
    // Dials the line after CurrentLineNode (the first after the last).
    void nextLine();
    // The row after current that a change may go to, wrapping around: with
    // the favourites switch on only starred rows, unless the list shows none.
    int nextRow(const QModelIndex& current) const;
    // The row of the line the selector shows; invalid when the list lacks it.
    QModelIndex rowOfSelectedLine() const;
    void showStatus(const QString& text);
    // Clears the browser data, or skips it where it can never be done. False
    // only when the program is closing.
    bool cleanBrowserData();
    // Said once a run: in the status line and the log.
    void skipClearing(const QString& why);

    // A change hangs up, waits and dials; a hot-key press or a tick that
    // arrives in its waits would start a second change on top of it.
    bool m_changing = false;
    bool m_skipSaid = false;

    AppContext& m_context;
    MainControls& m_window;
    Connector& m_connector;
    Disconnector& m_disconnector;
};

} // namespace pxn
