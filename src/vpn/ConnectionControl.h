#pragma once

#include <QObject>
#include <memory>

namespace pxn {

struct AppContext;
class Connector;
class ControlSets;
class DialMonitor;
class Disconnector;
class L2tpPreparation;
struct MainControls;
class MainWindowOps;
class StatusDisplay;
class TMagRasCon;
class TMagRasEdt;
class TMagRasPer;

// The connection part of the main window: the three dial components, the
// connect and disconnect commands, the dial-state timers and the status
// display, wired to the window's buttons, timers and hooks.
class ConnectionControl final : public QObject
{
    Q_OBJECT
public:
    ConnectionControl(AppContext& context, MainControls& window, MainWindowOps& ops);
    ~ConnectionControl() override;

    // The window's creation makes the dial components, its close sequence
    // takes them from the client state. They are freed with the window: a
    // handler waiting underneath the close (a hang-up poll) may still hold
    // them, and the cleared pointers tell it to stop.
    void createRasComponents();
    void destroyRasComponents();

    ControlSets& controls() { return *m_controls; }
    Connector& connector() { return *m_connector; }
    Disconnector& disconnector() { return *m_disconnector; }
    DialMonitor& monitor() { return *m_monitor; }
    StatusDisplay& statusDisplay() { return *m_status; }
    L2tpPreparation& l2tpPreparation() { return *m_l2tp; }

private:
    AppContext& m_context;
    MainControls& m_window;
    std::unique_ptr<TMagRasCon> m_rasCon;
    std::unique_ptr<TMagRasEdt> m_rasEdt;
    std::unique_ptr<TMagRasPer> m_rasPer;
    std::unique_ptr<ControlSets> m_controls;
    std::unique_ptr<Connector> m_connector;
    std::unique_ptr<Disconnector> m_disconnector;
    std::unique_ptr<DialMonitor> m_monitor;
    std::unique_ptr<StatusDisplay> m_status;
    std::unique_ptr<L2tpPreparation> m_l2tp;
};

} // namespace pxn
