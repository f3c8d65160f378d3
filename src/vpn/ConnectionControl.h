#pragma once

#include <QObject>
#include <memory>

namespace pxn {

struct AppContext;
class ConnectionSession;
class Connector;
class ControlSets;
class Disconnector;
class L2tpPreparation;
class TrafficGuardControl;
struct MainControls;
class MainWindowOps;

// The connection part of the main window: the session with its dial
// components, the connect and disconnect commands with their control sets,
// and the L2TP preparation, wired to the window's buttons.
class ConnectionControl final : public QObject
{
    Q_OBJECT
public:
    ConnectionControl(AppContext& context, MainControls& window, MainWindowOps& ops);
    ~ConnectionControl() override;

    ConnectionSession& session() { return *m_session; }
    ControlSets& controls() { return *m_controls; }
    Connector& connector() { return *m_connector; }
    Disconnector& disconnector() { return *m_disconnector; }
    L2tpPreparation& l2tpPreparation() { return *m_l2tp; }
    TrafficGuardControl& trafficGuard() { return *m_guard; }

private:
    std::unique_ptr<ConnectionSession> m_session;
    std::unique_ptr<ControlSets> m_controls;
    std::unique_ptr<Disconnector> m_disconnector;
    std::unique_ptr<L2tpPreparation> m_l2tp;
    std::unique_ptr<Connector> m_connector;
    std::unique_ptr<TrafficGuardControl> m_guard;
};

} // namespace pxn
