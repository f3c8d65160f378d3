/*
 * Timer handlers that poll the connection session and bring the window, the routes and the timers
 * into line with its verdict. For the dial poll and the drop watch, a verdict without a next phase
 * leaves things as they are until the next tick. The failure paths share one order: red status
 * text, split routes removed, idle controls, dial entry released, timers stopped. A failed dial
 * may then move on to another line through restartLineChange, and a dropped link may redial
 * through the Connector.
 */
#include "supervision/DialMonitor.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "shell/MessageBoxes.h"
#include "shell/StepOutcome.h"
#include "supervision/DialStates.h"
#include "supervision/SupervisionMessages.h"
#include "vpn/ConnectMessages.h"
#include "vpn/ConnectionSession.h"
#include "vpn/Connector.h"
#include "vpn/ControlSets.h"
#include "vpn/TrafficGuardRequest.h"

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace pxn {

namespace {

// A shorter period makes restartLineChange do nothing; 30 itself passes.
constexpr int kLineChangeMinimumSeconds = 30;

} // namespace

DialMonitor::DialMonitor(AppContext& context, MainControls& window, MainWindowOps& ops,
                         ConnectionSession& session, ControlSets& controls, Connector& connector)
    : m_context(context), m_window(window), m_ops(ops), m_session(session), m_controls(controls),
      m_connector(connector)
{
}

void DialMonitor::dialupstatusTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!m_session.isOpen())
        return;
    const CheckVerdict verdict = m_session.check(ConnectionCheck::DialPoll);
    const quint32 connectState = verdict.code;

    if (verdict.next == ConnectionPhase::Connected) {
        m_controls.applyConnectedControls();
        // the connection stays up; only its entry goes
        m_session.deleteEntry();
        // The outcome is known, so neither the deadline nor the poll may tick again for this dial.
        w.dialupcheck->stop();
        w.dialupstatus->stop();
        state.ExpiryReminderCount = 0;
        return;
    }
    setFontColour(w.statuslabel, Qt::red);
    if (!verdict.next)
        return; // still dialling

    // asked before the hang-up below ends the dial and its record
    const QString reason = m_session.dialFailureReason();
    const Texts texts = m_context.texts();
    const QString reasonLine =
        reason.isEmpty() ? QString() : QString(texts(kDialerReason) + reason);
    w.statuslabel->setText(dialErrorStatus(connectState, texts));
    // An empty line clears the tooltip an earlier failure left.
    w.statuslabel->setToolTip(reasonLine);
    m_ops.removeSplitRoutes();
    m_controls.applyIdleControls(connectState);
    m_session.resetCounters();
    m_connector.ReleaseDialEntry();
    // Stopping dialupcheck as well keeps the deadline from reporting the same failure a second
    // time.
    for (QTimer* timer : {w.rast12, w.statuscheck, w.datecheck, w.dialupcheck, w.dialupstatus})
        timer->stop();
    state.ExpiryReminderCount = 0;
    // The "system fault" text sends the user to reopen the client or restart
    // the computer; the dialer may know better. Shown only where no automatic
    // change dials on, so boxes do not pile up.
    if (!reasonLine.isEmpty() && isSystemFault(connectState) && !w.autochangeline->isActive() &&
        !m_context.clock.closing())
        m_context.messageBoxes.information(w.mainWindow, m_context.applicationTitle,
                                           troubleshootingMessage(texts, reasonLine));
    // Comes last because it waits with events running and may start another dial, whose state the
    // steps above would undo.
    restartLineChange();
}

void DialMonitor::dialupcheckTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!m_session.isOpen())
        return;
    const ConnectionSession::Ticket ticket = m_session.ticket();
    const CheckVerdict verdict = m_session.check(ConnectionCheck::Deadline);
    if (verdict.next == ConnectionPhase::Connected) {
        // dialupstatus stays on; its next tick finds the link up and stops both
        m_controls.applyConnectedControls();
    } else {
        // A verdict with no next phase lands here too: time is up, so a dial still in progress
        // counts as failed.
        m_session.enter(ConnectionPhase::Idle, verdict.code);
        setFontColour(w.statuslabel, Qt::red);
        w.statuslabel->setText(m_context.texts()(kDeadlinePassed));
        m_ops.removeSplitRoutes();
        m_controls.applyIdleControls();
        m_connector.ReleaseDialEntry();
        // If the ticket went stale during the clean-up, the timers, the entry and the line change
        // are left as they are.
        if (!m_session.stillCurrent(ticket))
            return;
        for (QTimer* timer : {w.rast12, w.statuscheck, w.datecheck})
            timer->stop();
    }
    m_session.deleteEntry();
    // stopped before the restart: the dial it starts gets a deadline of its own
    w.dialupcheck->stop();
    restartLineChange();
    state.ExpiryReminderCount = 0;
}

void DialMonitor::autodialstatusTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!m_session.isOpen())
        return;
    // Taken before the clean-up, so that stillCurrent can tell afterwards whether the session has
    // moved on.
    const ConnectionSession::Ticket ticket = m_session.ticket();
    const CheckVerdict verdict = m_session.check(ConnectionCheck::DropWatch);
    if (!verdict.next)
        return;

    const Texts texts = m_context.texts();
    m_session.enter(*verdict.next, verdict.code);
    setFontColour(w.statuslabel, Qt::red);
    w.statuslabel->setText(texts(kDroppedStatus));
    m_ops.showBalloon(texts(kDroppedBalloonTitle), texts(kDroppedBalloonText));

    m_ops.removeSplitRoutes();
    m_controls.applyIdleControls();
    m_connector.ReleaseDialEntry();
    if (!m_session.stillCurrent(ticket))
        return;
    for (QTimer* timer : {w.rast12, w.statuscheck, w.datecheck, w.dialupcheck})
        timer->stop();
    state.ExpiryReminderCount = 0;

    if (state.AutoRedialEnabled == kSettingOn) {
        // a redial that fails is not counted; the watch goes on
        const StepOutcome redial = runStep([this] { m_connector.btn_connClick(); });
        if (redial.done)
            ++state.RedialCount;
        else
            qCInfo(lcSupervision) << "redial failed:" << redial.why;
        if (!state.AutoRedialSeconds.isEmpty()) {
            bool whole = false;
            // Text that is no number, zero or a negative value leaves the timer's interval as it
            // was; "20" sets it to secondsToTimerMs(20).
            const int seconds = state.AutoRedialSeconds.toInt(&whole);
            if (whole && seconds > 0)
                setTimerInterval(w.autodialstatus, secondsToTimerMs(seconds));
        }
    }
    // The count goes up only for a redial that raised no exception, and the watch ends once it
    // reaches 200. The test stands outside the branch above, so it also applies with redial off.
    if (state.RedialCount >= kRedialLimit)
        w.autodialstatus->stop();
}

void DialMonitor::Timer2Timer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    const Texts texts = m_context.texts();

    const QString accountInfo = state.LanguageId == kLanguageTraditional
                                    ? texts.ToTraditional(state.AccountInfo)
                                    : state.AccountInfo;
    const QString balloon =
        texts(kBalloonUserLabel) + state.LoginUser + QLatin1Char('\n') + accountInfo;

    // The status label is the signal: until it shows the connected text in the current language,
    // Timer2 keeps ticking and nothing is announced.
    if (w.statuslabel->text() != texts(kConnectedStatus))
        return;
    if (state.MinimiseOnConnect == kSettingOn)
        m_ops.hideToTray();
    w.RzTrayIcon1->setToolTip(trayToolTip(w.mainWindow->windowTitle(), state, texts));
    m_ops.showBalloon(w.mainWindow->windowTitle(), balloon);
    w.Timer2->stop();

    state.BatchTestRunning = false;
    w.btn_speed->setText(texts(kBatchSpeedCaption));
    emit stopBatchTest();
    w.Timer1->stop();
}

void DialMonitor::restartLineChange()
{
    MainControls& w = m_window;
    const ClientState& state = m_context.state;
    if (m_context.clock.closing() || state.AutoChangeEnabled != kSettingOn ||
        state.AutoChangeSeconds.isEmpty())
        return;
    bool whole = false;
    const int seconds = state.AutoChangeSeconds.toInt(&whole);
    if (!whole || seconds < kLineChangeMinimumSeconds || !w.autochangeline->isActive())
        return;
    // Stopped first, since the wait below lets events through and the timer's own tick could
    // otherwise change the line as well.
    w.autochangeline->stop();
    if (!m_context.clock.DelayWithMessages(1000))
        return; // the window was closed meanwhile
    // The new period is ten seconds longer than the setting: 60 gives secondsToTimerMs(70). The
    // qint64 keeps the sum from overflowing an int.
    w.autochangeline->setInterval(secondsToTimerMs(qint64(seconds) + 10));
    emit changeLine();
    w.autochangeline->start();
}

} // namespace pxn
