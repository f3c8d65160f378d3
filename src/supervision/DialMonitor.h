#pragma once

#include <QObject>

namespace pxn {

struct AppContext;
class ConnectionSession;
class Connector;
class ControlSets;
struct MainControls;
class MainWindowOps;

// The timers that learn the outcome of a dial by polling: the dial-state
// poll, the 14-second deadline, the drop watch with its redial, and the
// connect notification.
class DialMonitor final : public QObject
{
    Q_OBJECT
public:
    DialMonitor(AppContext& context, MainControls& window, MainWindowOps& ops,
                ConnectionSession& session, ControlSets& controls, Connector& connector);

    void dialupstatusTimer();
    void dialupcheckTimer();
    void autodialstatusTimer();
    void Timer2Timer();

    // With the automatic line change on and its timer running: dial the next
    // line now and start the change period again.
    void restartLineChange();

    static constexpr int kRedialLimit = 200;

signals:
    // The automatic line change's tick (autochangelineTimer), run at once.
    void changeLine();
    // Ends the batch latency test's worker (the flag, caption and Timer1 are
    // handled here).
    void stopBatchTest();

private:
    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
    ConnectionSession& m_session;
    ControlSets& m_controls;
    Connector& m_connector;
};

} // namespace pxn
