#pragma once

#include <QObject>
#include <functional>

namespace pxn {

struct AppContext;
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
                ControlSets& controls, Connector& connector);

    void dialupstatusTimer();
    void dialupcheckTimer();
    void autodialstatusTimer();
    void Timer2Timer();

    // With the automatic line change on and its timer running: dial the next
    // line now and start the change period again.
    void restartLineChange();

    // The automatic line change's tick (autochangelineTimer).
    std::function<void()> changeLine;
    // Ends the batch latency test's worker (the flag, caption and Timer1 are
    // handled here).
    std::function<void()> stopBatchTest;

    static constexpr int kRedialLimit = 200;

private:
    void refreshState();

    AppContext& m_context;
    MainControls& m_window;
    MainWindowOps& m_ops;
    ControlSets& m_controls;
    Connector& m_connector;
};

} // namespace pxn
