#pragma once

#include <QtGlobal>

namespace pxn {

// When to dial again after the network went away under a link: nothing while
// there is no network, at once when it is back, then at the redial interval
// until a dial succeeds or the attempts run out. A refused password or an
// expired account stops it for good, whatever the network does, until a
// link comes up again. Times are milliseconds of any steady clock.
class ReconnectPolicy
{
public:
    enum class State
    {
        Idle,       // nothing to bring back
        Waiting,    // the link went with the network; no dial until it is back
        Redialling, // the network is there, the link is not yet
        Stopped,    // refused for good
    };
    enum class Action
    {
        None,
        HangUpAndWait, // end the dead link, say that the network is awaited
        Dial,          // dial the remembered line now
        ShowDown,      // the network is back but redial is off: show the link down
    };

    // The dial-account refusal of a wrong password.
    static constexpr quint32 kPasswordRefused = 691;

    void setIntervalMs(qint64 ms) { m_intervalMs = ms; }
    void setAttemptsLeft(int attempts) { m_attemptsLeft = attempts; }

    // linkWanted: the link was up, being dialled, or dropped and redialled.
    Action networkGone(bool linkWanted, bool redialOn);
    Action networkBack(qint64 nowMs);
    // A dial of ours ended without a link; code: the dialer's error code.
    void dialFailed(quint32 code);
    void linkUp();
    // The user hung up or dialled themselves: nothing of ours goes on.
    void userTookOver();
    Action tick(qint64 nowMs);

    State state() const { return m_state; }
    bool redialOn() const { return m_redialOn; }

private:
    State m_state = State::Idle;
    bool m_redialOn = false;
    qint64 m_intervalMs = 20000;
    qint64 m_nextAttemptMs = 0;
    int m_attemptsLeft = 200;
};

} // namespace pxn
