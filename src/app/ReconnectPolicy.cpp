/*
 * Keeps one state that network events, dial results and the user's own actions move, and returns
 * the action the caller must carry out. It dials nothing and runs no timer, so the caller has to
 * keep calling tick() while redialling.
 */
#include "app/ReconnectPolicy.h"

namespace pxn {

ReconnectPolicy::Action ReconnectPolicy::networkGone(bool linkWanted, bool redialOn)
{
    if (m_state == State::Stopped)
        return Action::None;
    // A repeated loss keeps the redial choice stored at the first one.
    if (m_state == State::Redialling || m_state == State::Waiting) {
        m_state = State::Waiting;
        return Action::None;
    }
    if (!linkWanted)
        return Action::None;
    m_state = State::Waiting;
    m_redialOn = redialOn;
    return Action::HangUpAndWait;
}

ReconnectPolicy::Action ReconnectPolicy::networkBack(qint64 nowMs)
{
    if (m_state != State::Waiting)
        return Action::None;
    if (!m_redialOn) {
        m_state = State::Idle;
        return Action::ShowDown;
    }
    m_state = State::Redialling;
    // Due at once: at 50000 with the default interval, tick() dials now and sets the next attempt
    // to 70000.
    m_nextAttemptMs = nowMs;
    return tick(nowMs);
}

void ReconnectPolicy::dialFailed(quint32 code)
{
    if (code == kPasswordRefused)
        m_state = State::Stopped;
}

void ReconnectPolicy::linkUp()
{
    m_state = State::Idle;
}

void ReconnectPolicy::userTookOver()
{
    if (m_state != State::Stopped)
        m_state = State::Idle;
}

ReconnectPolicy::Action ReconnectPolicy::tick(qint64 nowMs)
{
    if (m_state != State::Redialling || nowMs < m_nextAttemptMs)
        return Action::None;
    if (m_attemptsLeft <= 0) {
        m_state = State::Idle;
        return Action::None;
    }
    --m_attemptsLeft;
    m_nextAttemptMs = nowMs + m_intervalMs;
    return Action::Dial;
}

} // namespace pxn
