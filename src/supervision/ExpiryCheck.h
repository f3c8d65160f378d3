#pragma once

namespace pxn {

struct AppContext;
class Disconnector;
struct MainControls;
class MainWindowOps;

// The account check of a connection with a handed-out dial account
// (datecheck): an expired, used-up or faulty account is disconnected with a
// message; three days or fewer left give a reminder balloon, at most two per
// connection.
class ExpiryCheck
{
public:
    // A refusal disconnects as the user's disconnect button does.
    ExpiryCheck(AppContext& context, MainControls& window, MainWindowOps& ops,
                Disconnector& disconnector)
        : m_context(context), m_window(window), m_ops(ops), m_disconnector(disconnector)
    {
    }

    // A days piece that is no whole number escapes as ConvertError, for the
    // general error report.
    void datecheckTimer();

private:
    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
    Disconnector& m_disconnector;
};

} // namespace pxn
