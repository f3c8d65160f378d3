/*
 * Passes route changes, sleep, resume and a periodic tick to the reconnect policy, and carries out
 * in act() the action it returns: hang up and wait, dial, or show the link as down. Phase changes
 * flow the other way, telling the policy that the link came up, that a dial failed or that someone
 * else ended it. The line is remembered at the hang-up and used by the later dial. The route and
 * sleep handlers first bring the phase and the settings up to date, as the policy's answer rests
 * on them.
 */
#include "app/NetworkReconnect.h"

#include "app/MainWindowControl.h"
#include "app/Tfrmmain.h"
#include "platform/NetworkWatch.h"
#include "platform/SleepWatch.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/LogCategories.h"
#include "supervision/DialMonitor.h"
#include "vpn/ConnectionControl.h"
#include "vpn/Disconnector.h"
#include "vpn/TrafficGuardRequest.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QSystemTrayIcon>

namespace pxn {

namespace {

const MessageText kWaitingForNetwork{QStringLiteral("正在等待网络"),
                                     QStringLiteral("waiting for network")};

// A dropped link still counts as one the user wants. Idle, hanging up and waiting for the network
// do not.
bool linkActive(const QString& phase)
{
    return phase == QLatin1String("connected") || phase == QLatin1String("dialling") ||
           phase == QLatin1String("dropped");
}

} // namespace

NetworkReconnect::NetworkReconnect(AppContext& context, NetworkWatch& watch,
                                   MainWindowControl& control, QObject* parent)
    : QObject(parent), m_context(context), m_watch(watch), m_control(control),
      m_phase(control.phase())
{
    connect(&watch, &NetworkWatch::changed, this, &NetworkReconnect::networkChanged);
    connect(&m_control, &ClientControl::phaseChanged, this, &NetworkReconnect::phaseChanged);
    // Only set up here; act() starts the timer when the wait begins.
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] { act(m_policy.tick(nowMs())); });
}

void NetworkReconnect::followSleep(SleepWatch& sleep)
{
    connect(&sleep, &SleepWatch::aboutToSleep, this, &NetworkReconnect::aboutToSleep);
    connect(&sleep, &SleepWatch::resumed, this, &NetworkReconnect::resumed);
}

void NetworkReconnect::aboutToSleep()
{
    // A pending phase change is announced now and reaches phaseChanged() first, so the policy
    // knows of it before it is asked.
    m_control.update();
    refreshSettings();
    // the link the user had comes back after the resume, redial switch or not
    act(m_policy.networkGone(linkActive(m_control.phase()), true));
}

void NetworkReconnect::resumed()
{
    m_control.update();
    refreshSettings();
    // without a warning before (the clock jumped): the link is likely dead
    if (m_policy.state() != ReconnectPolicy::State::Waiting)
        act(m_policy.networkGone(linkActive(m_control.phase()), true));
    // With no route yet nothing is dialled here; a later Back change makes the same call from
    // networkChanged().
    if (m_watch.current().present)
        act(m_policy.networkBack(nowMs()));
}

qint64 NetworkReconnect::nowMs() const
{
    // All times given to the policy come from this one clock, so they can be compared with each
    // other.
    return m_context.clock.now().toMSecsSinceEpoch();
}

void NetworkReconnect::refreshSettings()
{
    const ClientState& state = m_context.state;
    bool whole = false;
    // "45" gives 45000 ms; empty text, "abc", "0" and "-5" all fall back to the default of 20000
    // ms. Widening before the multiplication keeps a large number of seconds from overflowing an
    // int.
    const int seconds = state.AutoRedialSeconds.toInt(&whole);
    m_policy.setIntervalMs(whole && seconds > 0 ? qint64(seconds) * 1000 : kDefaultIntervalMs);
    m_policy.setAttemptsLeft(DialMonitor::kRedialLimit - state.RedialCount);
}

void NetworkReconnect::networkChanged(NetworkChange change, const DefaultRoute& now)
{
    qCInfo(lcShell) << "network" << networkChangeName(change) << now.interfaceName << now.gateway;
    m_control.update();
    const QString phase = m_control.phase();
    const bool redialOn = m_context.state.AutoRedialEnabled == kSettingOn;
    refreshSettings();
    switch (change) {
    case NetworkChange::None:
        return;
    case NetworkChange::Gone:
        // Here the user's redial setting is passed on, whereas sleep and resume pass true whatever
        // it says.
        act(m_policy.networkGone(linkActive(phase), redialOn));
        return;
    case NetworkChange::Back:
        act(m_policy.networkBack(nowMs()));
        return;
    case NetworkChange::Moved:
        // the link is bound to the old way out: gone, and at once back
        act(m_policy.networkGone(linkActive(phase), redialOn));
        // Has to follow the call above: a hang-up there stores the line that a dial from here
        // would use.
        act(m_policy.networkBack(nowMs()));
        return;
    }
}

void NetworkReconnect::act(ReconnectPolicy::Action action)
{
    // Before the window exists an action is dropped, not kept for later.
    Tfrmmain* w = findMainWindow();
    if (!w)
        return;
    switch (action) {
    case ReconnectPolicy::Action::None:
        break;
    case ReconnectPolicy::Action::HangUpAndWait:
        // Read before the hang-up, so dial() returns to the line that was in use.
        m_line = w->IPAddrTxt->currentText();
        // the echoes of a dead link would take half a minute to tell
        w->connection().disconnector().btn_disconn2Click();
        // no blind redial and no line change while there is no network
        w->autodialstatus->stop();
        w->autochangeline->stop();
        m_control.setWaitingForNetwork(true);
        m_tick.start();
        // Comes last so that the waiting text replaces anything the hang-up put on the label.
        showWaiting();
        break;
    case ReconnectPolicy::Action::Dial:
        dial();
        break;
    case ReconnectPolicy::Action::ShowDown:
        m_control.setWaitingForNetwork(false);
        m_tick.stop();
        w->statuslabel->setText(m_context.texts()(
            MessageText{QStringLiteral("已断开连接"), QStringLiteral("Disconnected")}));
        break;
    }
}

void NetworkReconnect::showWaiting()
{
    // Not tested for null, because act(), the only caller, has already done so.
    Tfrmmain* w = findMainWindow();
    const QString text = m_context.texts()(kWaitingForNetwork);
    QPalette palette = w->statuslabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    w->statuslabel->setPalette(palette);
    w->statuslabel->setText(text);
    w->statusPanel(0)->setText(text);
    if (w->RzTrayIcon1)
        w->RzTrayIcon1->setToolTip(trayToolTip(w->windowTitle() + QLatin1Char('\n') + text,
                                               m_context.state, m_context.texts()));
}

void NetworkReconnect::dial()
{
    // Has to come before connectLine(): derivePhase() ranks waiting above dialling, so with the
    // flag still up a dial that did start would look refused.
    m_control.setWaitingForNetwork(false);
    // Counted before the outcome is known, so a refused dial uses up an attempt as well.
    ++m_context.state.RedialCount;
    // Set before the call because phaseChanged() can run inside connectLine() and needs to know
    // whose dial it is hearing about.
    m_dialling = true;
    const QString refusal = m_control.connectLine(m_line);
    if (!refusal.isEmpty()) {
        // Otherwise a later, unrelated fall to idle could be taken for the failure of this dial.
        m_dialling = false;
        qCInfo(lcShell) << "redial after the network came back refused:" << refusal;
    }
}

quint32 NetworkReconnect::failureCode() const
{
    return m_control.lastIdleCode();
}

void NetworkReconnect::phaseChanged(const QString& phase)
{
    // The old phase is needed below to tell why the link went idle, and the new one is stored
    // before any of the early returns.
    const QString before = m_phase;
    m_phase = phase;
    // Holds whoever dialled: a link that is up ends the redialling.
    if (phase == QLatin1String("connected")) {
        m_dialling = false;
        m_policy.linkUp();
        m_tick.stop();
        return;
    }
    // Going from waiting to idle only means that dial() or ShowDown cleared the flag, so it must
    // not count as a hang-up.
    if (phase != QLatin1String("idle") || before == QLatin1String("waiting-for-network"))
        return;
    // Our own dial ended without a link. The policy judges by the error code; unless that stops
    // it, the tick keeps running and can bring the next dial.
    if (m_dialling && before == QLatin1String("dialling")) {
        m_dialling = false;
        m_policy.dialFailed(failureCode());
        if (m_policy.state() == ReconnectPolicy::State::Stopped)
            m_tick.stop();
        return;
    }
    // hung up by the user or the checks (an expired account among them)
    if (!m_dialling && m_policy.state() == ReconnectPolicy::State::Redialling &&
        before != QLatin1String("dialling")) {
        // Stopping the tick as well keeps a later one from dialling against that decision.
        m_policy.userTookOver();
        m_tick.stop();
    }
}

} // namespace pxn
