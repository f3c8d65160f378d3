#pragma once

#include "vpn/EntryNames.h"

#include <QObject>

namespace pxn {

struct AppContext;
class ConnectionSession;
class ControlSets;
class Disconnector;
class L2tpPreparation;
struct MainControls;

// The connect command of the main window: turns the chosen area and line into
// a fresh, time-named VPN entry with its dial account and starts the dial; the
// dial-state timers take over from there. Also the protocol buttons and the
// release of the previous attempt's entry.
class Connector final : public QObject
{
    Q_OBJECT
public:
    Connector(AppContext& context, MainControls& window, ConnectionSession& session,
              ControlSets& controls, Disconnector& disconnector, L2tpPreparation& l2tp);

    void btn_connClick();  // arms the automatic line change
    void btn_conn2Click(); // the line changes' connect: leaves it alone
    void rb_pptpClick();
    void rb_lp2pClick();
    // Hangs up the running dial and the client's own connection, deletes the
    // last entry; every failure is ignored.
    void ReleaseDialEntry();
    // Sets the entry's user name and password from the line type, asking the
    // back end when the line needs it. False: the attempt ends (the message
    // was shown and the window disconnected).
    bool ResolveDialAccount();

signals:
    // The split-routing set-up, when the routes are not in place yet.
    // Nothing is answered: whatever the set-up does, the connect counts the
    // routes as added.
    void addroutes();
    // The dial is about to start: the traffic guard takes the user's settings.
    void aboutToDial();

public:
    // The start-up seeds the unique-id digits once; tests choose the seed.
    void seedUniqueIdDigits(quint32 seed) { m_digits = UniqueIdDigits(seed); }

private:
    void connectLine(bool armAutoChange);
    void failWithTroubleshooting(const QString& reason);

    AppContext& m_context;
    MainControls& m_window;
    L2tpPreparation& m_l2tp;
    ConnectionSession& m_session;
    ControlSets& m_controls;
    Disconnector& m_disconnector;
    UniqueIdDigits m_digits;
};

} // namespace pxn
