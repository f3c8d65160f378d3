#include "platform/sim/SimClock.h"

namespace pxn {

void SimClock::addListener(const void*, std::function<void()>) {}

void SimClock::removeListener(const void*) {}

SteadySimClock::SteadySimClock() : m_start(std::chrono::steady_clock::now()) {}

qint64 SteadySimClock::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

void SteadySimClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               std::optional<qint64> deadlineMs) const
{
    if (deadlineMs)
        cv.wait_until(lock, m_start + std::chrono::milliseconds(*deadlineMs));
    else
        cv.wait(lock);
}

void ManualSimClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               std::optional<qint64>) const
{
    // only advance() moves this clock, and it wakes the waiter through its listener
    cv.wait(lock);
}

void ManualSimClock::addListener(const void* key, std::function<void()> listener)
{
    std::lock_guard guard(m_listenerMutex);
    m_listeners[key] = std::move(listener);
}

void ManualSimClock::removeListener(const void* key)
{
    std::lock_guard guard(m_listenerMutex);
    m_listeners.erase(key);
}

void ManualSimClock::advance(qint64 ms)
{
    std::lock_guard guard(m_listenerMutex);
    m_now.fetch_add(ms);
    for (auto& [key, listener] : m_listeners)
        listener();
}

} // namespace pxn
