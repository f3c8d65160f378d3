/*
 * Creates the objects that watch the connection and ties them to the window's timers, so that a
 * timer's tick reaches exactly one handler here. All of them work on the same context and window;
 * those that dial or hang up are handed the connector or disconnector. The monitor and the line
 * changer meet only through a signal, connected last.
 */
#include "supervision/Supervision.h"

#include "platform/HotKey.h"
#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "supervision/DialMonitor.h"
#include "supervision/ExpiryCheck.h"
#include "supervision/Heartbeat.h"
#include "supervision/LineChanger.h"
#include "supervision/StatusDisplay.h"
#include "supervision/VersionCheck.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

namespace pxn {

Supervision::Supervision(AppContext& context, MainControls& window, MainWindowOps& ops,
                         ConnectionSession& session, ControlSets& controls, Connector& connector,
                         Disconnector& disconnector)
    : QObject(window.mainWindow),
      m_monitor(std::make_unique<DialMonitor>(context, window, ops, session, controls, connector)),
      m_status(std::make_unique<StatusDisplay>(context, window, session)),
      m_heartbeat(std::make_unique<Heartbeat>(context, window, session, disconnector)),
      m_expiryCheck(std::make_unique<ExpiryCheck>(context, window, ops, disconnector)),
      m_versionCheck(std::make_unique<VersionCheck>(context, window, ops)),
      m_lineChanger(new LineChanger(context, window, connector, disconnector))
{
    // Plain pointers for the connections below. The lambdas copy them, so the objects must live as
    // long as this one, which the owning members ensure.
    DialMonitor* monitor = m_monitor.get();
    StatusDisplay* status = m_status.get();
    Heartbeat* heartbeat = m_heartbeat.get();
    ExpiryCheck* expiry = m_expiryCheck.get();
    VersionCheck* version = m_versionCheck.get();
    LineChanger* changer = m_lineChanger;

    // timer -> handler
    connect(window.dialupstatus, &QTimer::timeout, monitor, &DialMonitor::dialupstatusTimer);
    connect(window.dialupcheck, &QTimer::timeout, monitor, &DialMonitor::dialupcheckTimer);
    connect(window.autodialstatus, &QTimer::timeout, monitor, &DialMonitor::autodialstatusTimer);
    connect(window.Timer2, &QTimer::timeout, monitor, &DialMonitor::Timer2Timer);
    connect(window.rast12, &QTimer::timeout, status, &StatusDisplay::rast12Timer);
    connect(window.Timer1, &QTimer::timeout, status, &StatusDisplay::Timer1Timer);
    // The lambda names this object as its context, so Qt drops the connection when this object
    // goes.
    connect(window.statuscheck, &QTimer::timeout, this,
            [heartbeat] { heartbeat->statuscheckTimer(); });
    connect(window.datecheck, &QTimer::timeout, this, [expiry] { expiry->datecheckTimer(); });
    connect(window.vercheck, &QTimer::timeout, this, [version] { version->vercheckTimer(); });
    connect(window.autochangeline, &QTimer::timeout, changer, &LineChanger::autochangelineTimer);
    connect(window.onechangetime, &QTimer::timeout, changer, &LineChanger::onechangetimeTimer);

    // the hot key clicks the hidden menu item, which runs the one-key change
    connect(window.onechangeline, &QAction::triggered, changer, &LineChanger::onechangelineClick);
    // The hot key object may be absent; the line changer is then still reached by the action, its
    // two timers and the monitor's signal.
    if (context.hotKey)
        connect(context.hotKey, &HotKey::pressed, changer, &LineChanger::HotKeyDown);

    // the line-change restart after a failed dial runs the automatic change at once
    connect(monitor, &DialMonitor::changeLine, changer, &LineChanger::autochangelineTimer);
}

Supervision::~Supervision()
{
    // Runs before the smart pointers release their objects. Deleting a QObject also takes it off
    // its parent's list of children, so the window does not delete it again.
    delete m_lineChanger;
}

} // namespace pxn
