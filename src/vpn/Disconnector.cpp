/*
 * Brings the window and session back to idle from whatever state they are in. Both commands share
 * one sequence, and the flag changes only when the routes go and whether the line-change timer
 * survives.
 */
#include "vpn/Disconnector.h"

#include "shell/AppContext.h"
#include "shell/ControlHelpers.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "vpn/ConnectMessages.h"
#include "vpn/ConnectionSession.h"
#include "vpn/ControlSets.h"

#include <QLabel>
#include <QTimer>

namespace pxn {

void Disconnector::btn_disconnClick()
{
    disconnectLine(false);
}

void Disconnector::btn_disconn2Click()
{
    disconnectLine(true);
}

void Disconnector::disconnectLine(bool lineChange)
{
    MainControls& w = m_window;
    const Texts texts = m_context.texts();

    w.statuslabel->setText(texts(kDisconnecting));

    // harmless without a connection: idle stays idle
    m_session.enter(m_session.phase() == ConnectionPhase::Idle ? ConnectionPhase::Idle
                                                               : ConnectionPhase::HangingUp);
    m_controls.applyDisconnectedControls();

    if (lineChange)
        m_ops.removeSplitRoutes();
    w.statusPanel(0)->setText(texts(kDisconnectedPanel));
    w.statuslabel->setText(texts(kDisconnectedStatus));
    resetFontColour(w.linelabel);
    resetFontColour(w.datalabel);
    if (!lineChange)
        m_ops.removeSplitRoutes();

    m_session.resetCounters();
    // These timers stop before the entry is released, so they are not left running over the
    // hang-up.
    w.dialupcheck->stop();
    w.autodialstatus->stop();
    m_session.releaseDialEntry();
    m_session.enter(ConnectionPhase::Idle);
    // A line change keeps this timer, or the automatic changes would end after the first one.
    if (!lineChange)
        w.autochangeline->stop();
    // Emitted last, so receivers find the phase idle and the entry released.
    emit disconnectFinished(lineChange);
}

} // namespace pxn
