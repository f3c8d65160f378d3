/*
 * Creates the heartbeat, the expiry check and the version check and connects three window timers
 * to their handlers. The first two receive a callback for hanging up, set before any timer is
 * connected, so a tick finds it in place.
 */
#include "supervision/SupervisionChecks.h"

#include "shell/MainControls.h"
#include "supervision/ExpiryCheck.h"
#include "supervision/Heartbeat.h"
#include "supervision/VersionCheck.h"
#include "vpn/Disconnector.h"

#include <QTimer>
#include <QWidget>

namespace pxn {

SupervisionChecks::SupervisionChecks(AppContext& context, MainControls& window, MainWindowOps& ops,
                                     Disconnector& disconnector)
    : QObject(window.mainWindow), m_heartbeat(std::make_unique<Heartbeat>(context, window)),
      m_expiryCheck(std::make_unique<ExpiryCheck>(context, window, ops)),
      m_versionCheck(std::make_unique<VersionCheck>(context, window, ops))
{
    // The lambda holds a reference, so the disconnector must outlive the checks that call it.
    const auto disconnect = [&disconnector] {
        disconnector.btn_disconnClick();
    };
    m_heartbeat->disconnect = disconnect;
    m_expiryCheck->disconnect = disconnect;

    Heartbeat* heartbeat = m_heartbeat.get();
    ExpiryCheck* expiry = m_expiryCheck.get();
    VersionCheck* version = m_versionCheck.get();
    connect(window.statuscheck, &QTimer::timeout, this,
            [heartbeat] { heartbeat->statuscheckTimer(); });
    connect(window.datecheck, &QTimer::timeout, this, [expiry] { expiry->datecheckTimer(); });
    connect(window.vercheck, &QTimer::timeout, this, [version] { version->vercheckTimer(); });
}

// Defaulted here because unique_ptr needs the complete types to delete the checks.
SupervisionChecks::~SupervisionChecks() = default;

} // namespace pxn
