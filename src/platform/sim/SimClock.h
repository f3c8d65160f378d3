#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace pxn {

// The time of the simulated dialer, in milliseconds on a monotonic scale.
// The demo runs it on the steady clock; tests use ManualSimClock and move it
// on by hand, so a 60-second drop costs no real time.
class SimClock
{
public:
    virtual ~SimClock() = default;
    virtual qint64 nowMs() const = 0;

    // Waits on cv (lock held) until notified or, for a clock that runs by
    // itself, until it reads deadlineMs. Spurious returns are allowed.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           std::optional<qint64> deadlineMs) const = 0;

    // A clock that only moves when told calls its listeners after each move,
    // and advance() returns only when they return. Others ignore listeners.
    virtual void addListener(const void* key, std::function<void()> listener);
    virtual void removeListener(const void* key);
};

class SteadySimClock final : public SimClock
{
public:
    SteadySimClock();
    qint64 nowMs() const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::optional<qint64> deadlineMs) const override;

private:
    std::chrono::steady_clock::time_point m_start;
};

class ManualSimClock final : public SimClock
{
public:
    qint64 nowMs() const override { return m_now.load(); }
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::optional<qint64> deadlineMs) const override;
    void addListener(const void* key, std::function<void()> listener) override;
    void removeListener(const void* key) override;

    // Moves the time on and returns once every listener has caught up with it.
    // Must not be called from a listener or from a dial notifier.
    void advance(qint64 ms);

private:
    std::atomic<qint64> m_now{0};
    // held while listeners run, so one cannot be removed in the middle of its call
    std::mutex m_listenerMutex;
    std::map<const void*, std::function<void()>> m_listeners;
};

} // namespace pxn
