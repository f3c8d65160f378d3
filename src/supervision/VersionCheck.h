#pragma once

namespace pxn {

struct AppContext;
struct MainControls;
class MainWindowOps;

// The new-version balloons after a login that announced a newer client
// (vercheck): two balloons, then the timer stops itself on its third tick.
class VersionCheck
{
public:
    VersionCheck(AppContext& context, MainControls& window, MainWindowOps& ops)
        : m_context(context), m_window(window), m_ops(ops)
    {
    }

    void vercheckTimer();

    // What the directory node sends when a newer client than this one exists.
    static constexpr const char* kNewerVersion = "6.8";

private:
    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
};

} // namespace pxn
