#pragma once

#include <QObject>

namespace pxn {

struct AppContext;
class ConnectionSession;
class ControlSets;
struct MainControls;
class MainWindowOps;

// The disconnect command: stops the supervision, removes the split routes,
// clears the counters, hangs up, deletes the entry and leaves the window idle.
// Harmless when nothing is connected.
class Disconnector final : public QObject
{
    Q_OBJECT
public:
    Disconnector(AppContext& context, MainControls& window, MainWindowOps& ops,
                 ConnectionSession& session, ControlSets& controls)
        : m_context(context), m_window(window), m_ops(ops), m_session(session), m_controls(controls)
    {
    }

    void btn_disconnClick();
    // The line changes' twin: removes the routes before the disconnected
    // texts and leaves the automatic line change running.
    void btn_disconn2Click();

signals:
    // The window is idle again; lineChange: the line changes' twin did it.
    void disconnectFinished(bool lineChange);

private:
    void disconnectLine(bool lineChange);

    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
    ConnectionSession& m_session;
    ControlSets& m_controls;
};

} // namespace pxn
