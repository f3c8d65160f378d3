#include "vpn/Disconnector.h"

#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "shell/ControlHelpers.h"
#include "vpn/ConnectMessages.h"
#include "vpn/Connector.h"
#include "vpn/TMagRasPer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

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
    ClientState& state = m_context.state;
    const Texts texts = m_context.texts();

    w.statuslabel->setText(texts(kDisconnecting));

    w.btn_speed->setEnabled(true);
    w.vt1->setEnabled(true);
    w.rast12->stop();
    w.statuscheck->stop();
    w.datecheck->stop();
    state.Connected = false;
    QWidget* const opened[] = {w.IPAddrTxt, w.AreaTxt2, w.routetype,   w.btn_conn,      w.rb_pptp,
                               w.rb_lp2p,   w.cesu,     w.linenametxt, w.linenamesearch};
    for (QWidget* control : opened)
        control->setEnabled(true);
    w.btn_disconn->setEnabled(false);
    w.com_game->setEnabled(true);
    w.btn_zz()->setEnabled(true);

    if (lineChange)
        m_ops.removeSplitRoutes();
    w.statusPanel(0)->setText(texts(kDisconnectedPanel));
    w.statuslabel->setText(texts(kDisconnectedStatus));
    resetFontColour(w.linelabel);
    resetFontColour(w.datalabel);
    if (!lineChange)
        m_ops.removeSplitRoutes();

    if (state.RasPer)
        state.RasPer->ResetPerfStats();
    w.dialupcheck->stop();
    w.autodialstatus->stop();
    m_connector.ReleaseDialEntry();
    if (!lineChange)
        w.autochangeline->stop();
}

} // namespace pxn
