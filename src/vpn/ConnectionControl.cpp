#include "vpn/ConnectionControl.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/MainControls.h"
#include "supervision/ControlSets.h"
#include "supervision/DialMonitor.h"
#include "supervision/StatusDisplay.h"
#include "vpn/Connector.h"
#include "vpn/Disconnector.h"
#include "vpn/L2tpPreparation.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasEdt.h"
#include "vpn/TMagRasPer.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace pxn {

ConnectionControl::ConnectionControl(AppContext& context, MainControls& window, MainWindowOps& ops)
    : QObject(window.mainWindow), m_context(context), m_window(window),
      m_controls(std::make_unique<ControlSets>(context, window)),
      m_connector(std::make_unique<Connector>(context, window, *m_controls)),
      m_disconnector(std::make_unique<Disconnector>(context, window, ops, *m_connector)),
      m_monitor(std::make_unique<DialMonitor>(context, window, ops, *m_controls, *m_connector)),
      m_status(std::make_unique<StatusDisplay>(context, window)),
      m_l2tp(std::make_unique<L2tpPreparation>(context, window))
{
    m_connector->EnsureL2tpReady = [this] {
        return m_l2tp->EnsureL2tpReady();
    };
    m_connector->disconnect = [this] {
        m_disconnector->btn_disconnClick();
    };

    MainControls& w = m_window;
    w.hooks.connect = [this] {
        m_connector->btn_connClick();
    };
    w.hooks.disconnect = [this] {
        m_disconnector->btn_disconnClick();
    };
    w.hooks.releaseDialEntry = [this] {
        m_connector->ReleaseDialEntry();
    };

    Connector* connector = m_connector.get();
    Disconnector* disconnector = m_disconnector.get();
    DialMonitor* monitor = m_monitor.get();
    StatusDisplay* status = m_status.get();
    connect(w.btn_conn, &QPushButton::clicked, connector, &Connector::btn_connClick);
    connect(w.btn_conn2, &QPushButton::clicked, connector, &Connector::btn_conn2Click);
    connect(w.btn_disconn, &QPushButton::clicked, this,
            [disconnector] { disconnector->btn_disconnClick(); });
    connect(w.rb_pptp, &QRadioButton::clicked, connector, &Connector::rb_pptpClick);
    connect(w.rb_lp2p, &QRadioButton::clicked, connector, &Connector::rb_lp2pClick);

    connect(w.dialupstatus, &QTimer::timeout, monitor, &DialMonitor::dialupstatusTimer);
    connect(w.dialupcheck, &QTimer::timeout, monitor, &DialMonitor::dialupcheckTimer);
    connect(w.autodialstatus, &QTimer::timeout, monitor, &DialMonitor::autodialstatusTimer);
    connect(w.Timer2, &QTimer::timeout, monitor, &DialMonitor::Timer2Timer);
    connect(w.rast12, &QTimer::timeout, status, &StatusDisplay::rast12Timer);
    connect(w.Timer1, &QTimer::timeout, status, &StatusDisplay::Timer1Timer);
    if (w.L2TPQ1) {
        L2tpPreparation* l2tp = m_l2tp.get();
        connect(w.L2TPQ1, &QAction::triggered, this, [l2tp] { l2tp->L2TPQ1Click(); });
    }
}

ConnectionControl::~ConnectionControl()
{
    destroyRasComponents();
    m_rasCon.reset();
    m_rasPer.reset();
    m_rasEdt.reset();
}

void ConnectionControl::createRasComponents()
{
    if (m_rasCon)
        return;
    Clock& clock = m_context.clock;
    m_rasCon = std::make_unique<TMagRasCon>(
        m_context.ras, [&clock](int ms) { return clock.DelayWithMessages(ms); });
    // the client's entries live in the all-users phonebook; the release of an
    // attempt that failed before its dial looks for them there too
    m_rasCon->PBLocation = RasPhonebook::AllUsers;
    m_rasPer = std::make_unique<TMagRasPer>(m_context.ras);
    m_rasEdt = std::make_unique<TMagRasEdt>(m_context.ras);
    ClientState& state = m_context.state;
    state.RasCon = m_rasCon.get();
    state.RasPer = m_rasPer.get();
    state.RasEdt = m_rasEdt.get();
}

void ConnectionControl::destroyRasComponents()
{
    ClientState& state = m_context.state;
    if (state.RasCon == m_rasCon.get())
        state.RasCon = nullptr;
    if (state.RasPer == m_rasPer.get())
        state.RasPer = nullptr;
    if (state.RasEdt == m_rasEdt.get())
        state.RasEdt = nullptr;
}

} // namespace pxn
