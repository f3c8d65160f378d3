#pragma once

namespace pxn {

struct AppContext;
class ConnectionSession;
class Disconnector;
struct MainControls;

// The report of a connection with a handed-out dial account to the back end
// (statuscheck): which server, addresses, connection, traffic and online
// time. The back end's one verdict, the account being online on too many
// computers, hangs up and tells the user.
class Heartbeat
{
public:
    // The verdict disconnects as the user's disconnect button does.
    Heartbeat(AppContext& context, MainControls& window, ConnectionSession& session,
              Disconnector& disconnector)
        : m_context(context), m_window(window), m_session(session), m_disconnector(disconnector)
    {
    }

    void statuscheckTimer();

private:
    AppContext& m_context;
    MainControls& m_window;
    ConnectionSession& m_session;
    Disconnector& m_disconnector;
};

} // namespace pxn
