/*
 * Passes the user's settings to the traffic guard around a connection and records its answer in
 * ClientState. beforeDial applies them with the addresses from allowedNow; afterDisconnect applies
 * them again with the kill switch off. TrafficBlocked and TrafficGuardRefusal carry the outcome,
 * and showState, called after each change, draws the label and tooltip from them.
 */
#include "vpn/TrafficGuardControl.h"

#include "platform/IcmpEcho.h"
#include "platform/TrafficGuard.h"
#include "shell/AppContext.h"
#include "shell/ControlHelpers.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "vpn/TrafficGuardMessages.h"
#include "vpn/TrafficGuardRequest.h"

#include <QLabel>
#include <QSystemTrayIcon>

namespace pxn {

namespace {

// The limit for one name, not the whole list: three names that do not answer may take 6 s
// together.
constexpr int kResolveTimeoutMs = 2000;

} // namespace

TrafficGuardControl::TrafficGuardControl(AppContext& context, MainControls& window)
    : m_context(context), m_window(window)
{
}

// Only successful lookups are remembered, for the life of this object. A name that failed is left
// out this time and tried again at the next dial.
QStringList TrafficGuardControl::allowedNow()
{
    const HostResolver resolve = [this](const QString& name) {
        auto known = m_resolved.constFind(name);
        if (known != m_resolved.cend())
            return *known;
        const HostAddress address = m_context.icmp.resolve(name, kResolveTimeoutMs);
        if (!address.resolved()) {
            qCInfo(lcConnection) << "kept open to no address of" << name << ":" << address.error;
            return QStringList();
        }
        return *m_resolved.insert(name, {address.address});
    };
    return trafficGuardAllowed(m_context.state, m_context.settings, resolve);
}

void TrafficGuardControl::beforeDial()
{
    TrafficGuard* guard = m_context.trafficGuard;
    if (!guard)
        return;
    ClientState& state = m_context.state;
    QString why;
    // An unavailable guard is reported only in the note, without a message box, and the dial goes
    // on.
    if (!guard->available(&why)) {
        state.TrafficGuardRefusal = why;
        showState();
        return;
    }
    const TrafficGuardSettings settings = trafficGuardSettings(state, allowedNow());
    // Also called with the kill switch off, in which case success sets TrafficBlocked to false.
    if (guard->apply(settings, &why)) {
        state.TrafficGuardRefusal.clear();
        // the guard blocks from this dial on
        state.TrafficBlocked = settings.killSwitch;
        showState();
        return;
    }
    qCWarning(lcConnection) << "the traffic guard refused the settings:" << why;
    state.TrafficGuardRefusal = why;
    showState();
    // Told once per reason: a redial refused with the same text stays quiet, a different text
    // opens the box again.
    if (settings.killSwitch && why != m_toldRefusal) {
        // the dial goes on: the user is told the traffic is not protected
        m_toldRefusal = why;
        m_context.messageBoxes.show(m_window.mainWindow,
                                    {m_context.applicationTitle,
                                     m_context.texts()(kGuardRefused) + why, MessageIcon::Warning,
                                     MessageButtons::Ok});
    }
}

void TrafficGuardControl::afterDisconnect(bool lineChange)
{
    TrafficGuard* guard = m_context.trafficGuard;
    ClientState& state = m_context.state;
    // a line change keeps the block; without one there is nothing to lift
    if (lineChange || !guard || !state.TrafficBlocked)
        return;
    TrafficGuardSettings settings = trafficGuardSettings(state, {});
    // The user's setting stays on in the state; only this request turns it off, so the next dial
    // blocks again.
    settings.killSwitch = false;
    QString why;
    if (guard->apply(settings, &why)) {
        state.TrafficBlocked = false;
    } else {
        qCWarning(lcConnection) << "the block could not be lifted:" << why;
        // TrafficBlocked stays true, so the note still reports the block and the next disconnect
        // tries again to lift it.
        state.TrafficGuardRefusal = why;
    }
    showState();
}

void TrafficGuardControl::showState()
{
    const ClientState& state = m_context.state;
    const Texts texts = m_context.texts();
    const QString note = trafficGuardNote(state, texts);
    if (QLabel* label = m_window.guardlabel) {
        setFontColour(label, Qt::red);
        label->setText(note);
        label->setToolTip(note);
        label->setVisible(!note.isEmpty());
    }
    if (m_window.RzTrayIcon1)
        m_window.RzTrayIcon1->setToolTip(
            trayToolTip(m_window.mainWindow->windowTitle(), state, texts));
}

} // namespace pxn
