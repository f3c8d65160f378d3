/*
 * Puts the traffic and the time online on the window at each rast12 tick, and only while the
 * session says its refresh is up. Timer1's handler touches no control: it emits the sort first and
 * the pool counts after it, and leaves the work to whatever is connected to the signals.
 */
#include "supervision/StatusDisplay.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/MainControls.h"
#include "supervision/StatusTexts.h"
#include "supervision/SupervisionMessages.h"
#include "vpn/ConnectionSession.h"

#include <QComboBox>
#include <QLabel>

namespace pxn {

StatusDisplay::StatusDisplay(AppContext& context, MainControls& window, ConnectionSession& session)
    : m_context(context), m_window(window), m_session(session)
{
}

void StatusDisplay::rast12Timer()
{
    MainControls& w = m_window;
    const ClientState& state = m_context.state;
    // also what the dial-state poll reads during a dial
    if (!m_session.refreshIsUp())
        return;

    // Both counters come from one call, and the finished text is used twice, so panel and label
    // show the same figures.
    const ConnectionSession::Counters counters = m_session.counters();
    const Texts texts = m_context.texts();
    const QString text =
        trafficText(kilobytesText(counters.sent), kilobytesText(counters.received),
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
    emit sortLinesAscending();
    emit showpoolcount();
}

} // namespace pxn
