#pragma once

#include "vpn/L2tpReadiness.h"

#include <QString>

namespace pxn {

struct AppContext;
struct MainControls;
class SystemServices;

// Prepares the computer for its first L2TP dial: marks the RAS manager's
// settings so that L2TP dials without an IPsec policy, then restarts the
// services the dial needs. Also the hidden menu command that forces it.
class L2tpPreparation
{
public:
    L2tpPreparation(AppContext& context, MainControls& window)
        : m_context(context), m_window(window)
    {
    }

    // Run by the connect for an L2TP dial. Its waits process window
    // messages; when the program began closing meanwhile, the caller stops.
    L2tpReadiness EnsureL2tpReady();
    // Writes the mark, ends the service process, starts the services again
    // (about 16 s of waits). Every failure is silent, except that of the
    // administrator's helper that does the restart for a client without the
    // rights (Windows): the status line says so and the result is false.
    bool RestartRasServices();
    // L2TPQ1: asks, then forces the preparation.
    void L2TPQ1Click();

    // Machine hive key of the RAS manager's settings and the mark's value.
    static const QString kRasManParameters;
    static const QString kProhibitIpSec;

private:
    AppContext& m_context;
    MainControls& m_window;
};

// Raises the process's rights to reach other processes, once at start-up.
// Failures are ignored.
void EnableDebugPrivilege(SystemServices& services);

} // namespace pxn
