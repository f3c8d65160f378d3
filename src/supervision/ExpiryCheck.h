#pragma once

#include <functional>

namespace pxn {

struct AppContext;
struct MainControls;
class MainWindowOps;

// The account check of a connection with a handed-out dial account
// (datecheck): an expired, used-up or faulty account is disconnected with a
// message; three days or fewer left give a reminder balloon, at most two per
// connection.
class ExpiryCheck
{
public:
    ExpiryCheck(AppContext& context, MainControls& window, MainWindowOps& ops)
        : m_context(context), m_window(window), m_ops(ops)
    {
    }

    // A days piece that is no whole number escapes as ConvertError, for the
    // general error report.
    void datecheckTimer();

    // The user's disconnect (btn_disconnClick).
    std::function<void()> disconnect;

private:
    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
};

} // namespace pxn
