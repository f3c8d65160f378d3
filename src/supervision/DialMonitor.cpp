#include "supervision/DialMonitor.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "shell/MessageBoxes.h"
#include "supervision/ControlSets.h"
#include "supervision/DialStates.h"
#include "supervision/SupervisionMessages.h"
#include "vpn/ConnectMessages.h"
#include "vpn/Connector.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasPer.h"

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace pxn {

namespace {

constexpr int kLineChangeMinimumSeconds = 30;

} // namespace

DialMonitor::DialMonitor(AppContext& context, MainControls& window, MainWindowOps& ops,
                         ControlSets& controls, Connector& connector)
    : m_context(context), m_window(window), m_ops(ops), m_controls(controls), m_connector(connector)
{
}

void DialMonitor::refreshState()
{
    ClientState& state = m_context.state;
    state.RasCon->CurrentStatusEx(state.RasConnHandle, 0);
    if (state.RasPer)
        state.RasPer->setWatchedHandle(1, state.RasConnHandle);
}

void DialMonitor::dialupstatusTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!state.RasCon)
        return;
    const quint16 connectState = state.RasCon->ConnectState();
    const DialProgress progress = classifyConnectState(connectState);

    if (progress == DialProgress::Connected) {
        m_controls.applyConnectedControls();
        // the connection stays up; only its entry goes
        state.RasCon->DeletePhonebook();
        w.dialupcheck->stop();
        w.dialupstatus->stop();
        state.ExpiryReminderCount = 0;
        return;
    }
    setFontColour(w.statuslabel, Qt::red);
    if (progress == DialProgress::Dialling)
        return;

    // asked before the hang-up below ends the dial and its record
    const QString reason = state.RasCon->DialFailureReason();
    const Texts texts = m_context.texts();
    const QString reasonLine =
        reason.isEmpty() ? QString() : QString(texts(kDialerReason) + reason);
    w.statuslabel->setText(dialErrorStatus(connectState, texts));
    w.statuslabel->setToolTip(reasonLine);
    m_ops.removeSplitRoutes();
    m_controls.applyIdleControls();
    if (state.RasPer)
        state.RasPer->ResetPerfStats();
    m_connector.ReleaseDialEntry();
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
    restartLineChange();
}

void DialMonitor::dialupcheckTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!state.RasCon)
        return;
    refreshState();
    if (state.RasCon->ConnectState() == 8192) {
        // dialupstatus stays on; its next tick finds the link up and stops both
        m_controls.applyConnectedControls();
    } else {
        state.Connected = false;
        setFontColour(w.statuslabel, Qt::red);
        w.statuslabel->setText(m_context.texts()(kDeadlinePassed));
        m_ops.removeSplitRoutes();
        m_controls.applyIdleControls();
        m_connector.ReleaseDialEntry();
        // the window was closed during the hang-up wait
        if (!state.RasCon)
            return;
        for (QTimer* timer : {w.rast12, w.statuscheck, w.datecheck})
            timer->stop();
    }
    state.RasCon->DeletePhonebook();
    // stopped before the restart: the dial it starts gets a deadline of its own
    w.dialupcheck->stop();
    restartLineChange();
    state.ExpiryReminderCount = 0;
}

void DialMonitor::autodialstatusTimer()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    if (!state.RasCon)
        return;
    refreshState();
    if (state.RasCon->ConnectState() == 8192)
        return;

    const Texts texts = m_context.texts();
    state.Connected = false;
    setFontColour(w.statuslabel, Qt::red);
    w.statuslabel->setText(texts(kDroppedStatus));
    m_ops.showBalloon(texts(kDroppedBalloonTitle), texts(kDroppedBalloonText));

    m_ops.removeSplitRoutes();
    m_controls.applyIdleControls();
    m_connector.ReleaseDialEntry();
    if (!state.RasCon)
        return; // the window was closed during the hang-up wait
    for (QTimer* timer : {w.rast12, w.statuscheck, w.datecheck, w.dialupcheck})
        timer->stop();
    state.ExpiryReminderCount = 0;

    if (state.AutoRedialEnabled == kSettingOn) {
        try {
            m_connector.btn_connClick();
            ++state.RedialCount;
        } catch (...) {
            qCInfo(lcSupervision) << "redial failed:" << currentExceptionText();
        }
        if (!state.AutoRedialSeconds.isEmpty()) {
            bool whole = false;
            const int seconds = state.AutoRedialSeconds.toInt(&whole);
            if (whole && seconds > 0)
                setTimerInterval(w.autodialstatus, secondsToTimerMs(seconds));
        }
    }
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

    if (w.statuslabel->text() != texts(kConnectedStatus))
        return;
    if (state.MinimiseOnConnect == kSettingOn)
        m_ops.hideToTray();
    w.RzTrayIcon1->setToolTip(w.mainWindow->windowTitle());
    m_ops.showBalloon(w.mainWindow->windowTitle(), balloon);
    w.Timer2->stop();

    state.BatchTestRunning = false;
    w.btn_speed->setText(texts(kBatchSpeedCaption));
    if (stopBatchTest)
        stopBatchTest();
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
    w.autochangeline->stop();
    if (!m_context.clock.DelayWithMessages(1000))
        return; // the window was closed meanwhile
    w.autochangeline->setInterval(secondsToTimerMs(qint64(seconds) + 10));
    if (changeLine)
        changeLine();
    w.autochangeline->start();
}

} // namespace pxn
