/*
 * Builds the objects behind the connection commands and wires the window's buttons to them. A
 * click goes straight to the connector, the disconnector or the L2TP preparation, which share one
 * session. The traffic guard is driven by signals alone: before a dial, after a disconnect and on
 * each change of phase. Construction and teardown run in opposite orders because the later objects
 * hold references to the earlier ones.
 */
#include "vpn/ConnectionControl.h"

#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "vpn/ConnectionSession.h"
#include "vpn/Connector.h"
#include "vpn/ControlSets.h"
#include "vpn/Disconnector.h"
#include "vpn/L2tpPreparation.h"
#include "vpn/TrafficGuardControl.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>

namespace pxn {

ConnectionControl::ConnectionControl(AppContext& context, MainControls& window, MainWindowOps& ops)
    : QObject(window.mainWindow),
      m_session(std::make_unique<ConnectionSession>(context.state, context.ras, context.clock)),
      m_controls(std::make_unique<ControlSets>(context, window, *m_session)),
      m_disconnector(std::make_unique<Disconnector>(context, window, ops, *m_session, *m_controls)),
      m_l2tp(std::make_unique<L2tpPreparation>(context, window)),
      m_connector(std::make_unique<Connector>(context, window, *m_session, *m_controls,
                                              *m_disconnector, *m_l2tp)),
      m_guard(std::make_unique<TrafficGuardControl>(context, window))
{
    // The initialisers above run in the header's member order, and each dereferences pointers set
    // before it, so reordering those members would dereference an empty one.
    Connector* connector = m_connector.get();
    Disconnector* disconnector = m_disconnector.get();
    connect(window.btn_conn, &QPushButton::clicked, connector, &Connector::btn_connClick);
    connect(window.btn_conn2, &QPushButton::clicked, connector, &Connector::btn_conn2Click);
    connect(window.btn_disconn, &QPushButton::clicked, this,
            [disconnector] { disconnector->btn_disconnClick(); });
    connect(window.rb_pptp, &QRadioButton::clicked, connector, &Connector::rb_pptpClick);
    connect(window.rb_lp2p, &QRadioButton::clicked, connector, &Connector::rb_lp2pClick);
    TrafficGuardControl* guard = m_guard.get();
    // Objects living on one thread are connected directly, so beforeDial has returned before the
    // connector carries on after its emit.
    connect(connector, &Connector::aboutToDial, guard, &TrafficGuardControl::beforeDial);
    connect(disconnector, &Disconnector::disconnectFinished, guard,
            &TrafficGuardControl::afterDisconnect);
    connect(m_session.get(), &ConnectionSession::phaseChanged, guard,
            &TrafficGuardControl::showState);
    if (window.L2TPQ1) {
        L2tpPreparation* l2tp = m_l2tp.get();
        connect(window.L2TPQ1, &QAction::triggered, this, [l2tp] { l2tp->L2TPQ1Click(); });
    }
}

ConnectionControl::~ConnectionControl()
{
    // the session goes last: the commands refer to it
    m_guard.reset();
    m_connector.reset();
    m_l2tp.reset();
    m_disconnector.reset();
    m_controls.reset();
    // Outdates every ticket still held; the session object itself is freed after this body, with
    // the members.
    m_session->close();
}

} // namespace pxn
