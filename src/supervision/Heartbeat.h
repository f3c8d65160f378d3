#pragma once

#include <functional>

namespace pxn {

struct AppContext;
struct MainControls;

// The report of a connection with a handed-out dial account to the back end
// (statuscheck): which server, addresses, connection, traffic and online
// time. The back end's one verdict, the account being online on too many
// computers, hangs up and tells the user.
class Heartbeat
{
public:
    Heartbeat(AppContext& context, MainControls& window) : m_context(context), m_window(window) {}

    void statuscheckTimer();

    // The user's disconnect (btn_disconnClick).
    std::function<void()> disconnect;

private:
    AppContext& m_context;
    MainControls& m_window;
};

} // namespace pxn
