/*
 * Runs queued tasks on worker threads whose number follows the load. post() appends a task and
 * wakes a worker, which runs it without holding the lock. A separate adjuster thread compares load
 * and threads once per interval, then starts new ones or raises m_retire so that idle ones leave.
 * A thread cannot join itself, so a leaving worker notes its id in m_finished for the adjuster to
 * join in a later pass.
 */
#include "lines/ThreadPool.h"

#include <algorithm>
#include <utility>

namespace pxn {

ThreadPool::ThreadPool(Limits limits) : m_limits(limits)
{
    {
        const std::lock_guard lock(m_mutex);
        for (int i = 0; i < m_limits.minThreads; ++i)
            spawnLocked();
    }
    m_adjuster = std::thread([this] { adjustLoop(); });
}

ThreadPool::~ThreadPool()
{
    // Joined from a local map, without the mutex: the workers need the mutex to wake up and see
    // m_stopping.
    std::map<int, std::thread> threads;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    m_adjustWake.notify_all();
    m_adjuster.join();
    {
        // the adjuster is gone: nobody adds or joins threads any more
        const std::lock_guard lock(m_mutex);
        threads = std::move(m_threads);
    }
    for (auto& [id, thread] : threads)
        thread.join();
}

void ThreadPool::spawnLocked()
{
    const int id = m_nextId++;
    m_threads.emplace(id, std::thread([this, id] { work(id); }));
}

void ThreadPool::post(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

int ThreadPool::taskCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_tasks.size());
}

int ThreadPool::threadCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_threads.size() - m_finished.size());
}

void ThreadPool::work(int id)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty() || m_retire > 0; });
        if (m_stopping)
            return;
        // Tasks come before leaving: a worker accepts a request to retire only when the queue is
        // empty.
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
            lock.unlock();
            // An exception must not leave a task: on this thread it would end the program.
            task();
            task = nullptr; // whatever it holds goes before the next wait
            lock.lock();
            --m_busy;
            continue;
        }
        --m_retire;
        m_finished.push_back(id);
        return;
    }
}

void ThreadPool::adjustLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_adjustWake.wait_for(lock, m_limits.adjustInterval);
        if (m_stopping)
            return;
        // adjust() locks the same non-recursive mutex. A stop that falls into this gap is caught
        // by the loop condition.
        lock.unlock();
        adjust();
        lock.lock();
    }
}

void ThreadPool::adjust()
{
    std::vector<std::thread> gone;
    bool retiring = false;
    {
        const std::lock_guard lock(m_mutex);
        for (const int id : m_finished) {
            gone.push_back(std::move(m_threads.at(id)));
            m_threads.erase(id);
        }
        m_finished.clear();

        const int alive = int(m_threads.size()) - m_retire;
        const int wanted =
            std::clamp(m_busy + int(m_tasks.size()), m_limits.minThreads, m_limits.maxThreads);
        if (wanted > alive) {
            // threads already asked to leave stay instead of new ones
            int missing = wanted - alive;
            // With 12 threads, 4 of them asked to leave, and a load of 23, 15 are missing: those 4
            // stay and 11 are started.
            const int kept = std::min(m_retire, missing);
            m_retire -= kept;
            missing -= kept;
            for (int i = 0; i < missing; ++i)
                spawnLocked();
        } else {
            m_retire += alive - wanted;
        }
        retiring = m_retire > 0;
    }
    if (retiring)
        m_wake.notify_all();
    for (std::thread& thread : gone)
        thread.join();
}

} // namespace pxn
