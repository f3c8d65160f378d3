/*
 * Switches the window's controls and timers as whole sets and moves the session's phase before
 * touching them. The idle set is the base, and the disconnected set adds two controls to it. The
 * connected set locks the line choice again and picks its timers by the kind of account in use.
 */
#include "vpn/ControlSets.h"

#include "platform/Ras.h"
#include "shell/AppContext.h"
#include "shell/ControlHelpers.h"
#include "shell/MainControls.h"
#include "vpn/ConnectMessages.h"
#include "vpn/ConnectionSession.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

namespace pxn {

void ControlSets::applyIdleControls(quint32 code)
{
    MainControls& w = m_window;
    m_session.settleIdle(code);
    w.btn_speed->setEnabled(true);
    w.vt1->setEnabled(true);
    // autodialstatus and dialupcheck are not part of this set; the Disconnector stops them itself.
    w.rast12->stop();
    w.statuscheck->stop();
    w.datecheck->stop();
    w.IPAddrTxt->setEnabled(true);
    w.AreaTxt2->setEnabled(true);
    w.routetype->setEnabled(true);
    w.btn_conn->setEnabled(true);
    w.btn_disconn->setEnabled(false);
    w.rb_pptp->setEnabled(true);
    w.rb_lp2p->setEnabled(true);
    w.cesu->setEnabled(true);
    w.linenametxt->setEnabled(true);
    w.linenamesearch->setEnabled(true);
}

void ControlSets::applyDisconnectedControls()
{
    applyIdleControls();
    m_window.com_game->setEnabled(true);
    m_window.btn_zz()->setEnabled(true);
}

void ControlSets::applyConnectedControls()
{
    MainControls& w = m_window;
    const Texts texts = m_context.texts();
    m_session.enter(ConnectionPhase::Connected, RasState::Connected);
    w.com_game->setEnabled(false);
    setFontColour(w.statuslabel, Qt::red);
    w.statuslabel->setText(texts(kConnectedStatus));
    w.statusPanel(0)->setText(texts(kConnectedPanel));
    w.btn_speed->setEnabled(false);
    w.vt1->setEnabled(false);
    ensureRunning(w.rast12);
    w.btn_disconn->setEnabled(true);
    // ResolveDialAccount left this flag. False means a handed-out account, which needs both
    // statuscheck and datecheck.
    if (m_context.state.DialWithAccountCredentials) {
        w.statuscheck->stop();
    } else {
        ensureRunning(w.statuscheck);
        ensureRunning(w.datecheck);
    }
    ensureRunning(w.autodialstatus);
}

} // namespace pxn
