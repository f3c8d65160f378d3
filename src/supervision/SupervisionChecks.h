#pragma once

#include <QObject>
#include <memory>

namespace pxn {

struct AppContext;
class Disconnector;
class ExpiryCheck;
class Heartbeat;
struct MainControls;
class MainWindowOps;
class VersionCheck;

// The heartbeat, the expiry check and the version balloons, wired to the
// window's timers statuscheck, datecheck and vercheck.
class SupervisionChecks final : public QObject
{
    Q_OBJECT
public:
    SupervisionChecks(AppContext& context, MainControls& window, MainWindowOps& ops,
                      Disconnector& disconnector);
    ~SupervisionChecks() override;

    Heartbeat& heartbeat() { return *m_heartbeat; }
    ExpiryCheck& expiryCheck() { return *m_expiryCheck; }
    VersionCheck& versionCheck() { return *m_versionCheck; }

private:
    std::unique_ptr<Heartbeat> m_heartbeat;
    std::unique_ptr<ExpiryCheck> m_expiryCheck;
    std::unique_ptr<VersionCheck> m_versionCheck;
};

} // namespace pxn
