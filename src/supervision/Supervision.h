#pragma once

#include <QObject>
#include <memory>

namespace pxn {

struct AppContext;
class ConnectionSession;
class Connector;
class ControlSets;
class DialMonitor;
class Disconnector;
class ExpiryCheck;
class Heartbeat;
class LineChanger;
struct MainControls;
class MainWindowOps;
class StatusDisplay;
class VersionCheck;

// Everything that watches the connection from above: the dial-state timers
// with the redial, the status display, the heartbeat, the expiry and version
// checks and the line changes. It asks the session and dials and hangs up
// only through the connect and disconnect commands it is given; each timer of
// the window is wired here to its handler.
class Supervision final : public QObject
{
    Q_OBJECT
public:
    Supervision(AppContext& context, MainControls& window, MainWindowOps& ops,
                ConnectionSession& session, ControlSets& controls, Connector& connector,
                Disconnector& disconnector);
    ~Supervision() override;

    DialMonitor& monitor() { return *m_monitor; }
    StatusDisplay& statusDisplay() { return *m_status; }
    Heartbeat& heartbeat() { return *m_heartbeat; }
    ExpiryCheck& expiryCheck() { return *m_expiryCheck; }
    VersionCheck& versionCheck() { return *m_versionCheck; }
    LineChanger& lineChanger() { return *m_lineChanger; }

private:
    std::unique_ptr<DialMonitor> m_monitor;
    std::unique_ptr<StatusDisplay> m_status;
    std::unique_ptr<Heartbeat> m_heartbeat;
    std::unique_ptr<ExpiryCheck> m_expiryCheck;
    std::unique_ptr<VersionCheck> m_versionCheck;
    LineChanger* m_lineChanger = nullptr; // parented to the window like the other controllers
};

} // namespace pxn
