#pragma once

#include <QtGlobal>

namespace pxn {

struct AppContext;
class ConnectionSession;
struct MainControls;

// The fixed sets of control states that the connect, the disconnect and the
// dial-state timers apply as a whole. Each moves the session's phase where
// the set used to write Connected.
class ControlSets
{
public:
    ControlSets(AppContext& context, MainControls& window, ConnectionSession& session)
        : m_context(context), m_window(window), m_session(session)
    {
    }

    // Line and protocol choice open again, the supervision timers stopped.
    // code: what ended the dial (a state or an error code), for the phase change.
    void applyIdleControls(quint32 code = 0);
    // The disconnect's set: the idle controls, and the game selector and the
    // hidden btn_zz enabled.
    void applyDisconnectedControls();
    // The connected texts, traffic display and drop watch running, and the
    // heartbeat and expiry check for a handed-out dial account.
    void applyConnectedControls();

private:
    AppContext& m_context;
    MainControls& m_window;
    ConnectionSession& m_session;
};

} // namespace pxn
