#pragma once

namespace pxn {

struct AppContext;
struct MainControls;

// The two fixed sets of control states that the connect, the disconnect and
// the dial-state timers apply as a whole.
class ControlSets
{
public:
    ControlSets(AppContext& context, MainControls& window) : m_context(context), m_window(window) {}

    // Line and protocol choice open again, the supervision timers stopped.
    void applyIdleControls();
    // The connected texts, traffic display and drop watch running, and the
    // heartbeat and expiry check for a handed-out dial account.
    void applyConnectedControls();

private:
    AppContext& m_context;
    MainControls& m_window;
};

} // namespace pxn
