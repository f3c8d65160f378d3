#include "supervision/StatusDisplay.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/MainControls.h"
#include "shell/ControlHelpers.h"
#include "supervision/StatusTexts.h"
#include "supervision/SupervisionMessages.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasPer.h"

#include <QComboBox>
#include <QLabel>

namespace pxn {

StatusDisplay::StatusDisplay(AppContext& context, MainControls& window)
    : m_context(context), m_window(window)
{
}

void StatusDisplay::rast12Timer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!state.RasCon || !state.RasPer)
        return;
    // also what the dial-state poll reads during a dial
    state.RasCon->CurrentStatusEx(state.RasConnHandle, 0);
    state.RasPer->setWatchedHandle(1, state.RasConnHandle);
    if (state.RasCon->ConnectState() != 8192)
        return;

    state.RasPer->GetPerfStats();
    const Texts texts = m_context.texts();
    const QString text = trafficText(
        kilobytesText(state.RasPer->StatsXmit()), kilobytesText(state.RasPer->StatsRecv()),
        onlineTimeText(state.ConnectedAt, m_context.clock.now()), texts);
    w.statusPanel(1)->setText(text);
    w.datalabel->setText(text);
    setFontColour(w.datalabel, Qt::red);
    setFontColour(w.statuslabel, Qt::red);
    w.statuslabel->setText(texts(kConnectedStatus));
    setFontColour(w.linelabel, Qt::red);
    w.linelabel->setText(texts(kLinePrefixConnected) + w.IPAddrTxt->currentText());
}

void StatusDisplay::Timer1Timer()
{
    if (sortLinesAscending)
        sortLinesAscending();
    if (showpoolcount)
        showpoolcount();
}

} // namespace pxn
