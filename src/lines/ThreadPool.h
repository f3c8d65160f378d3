#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pxn {

// A pool of worker threads over one task queue. It starts with the minimum
// number of threads and keeps them even when idle; every adjust interval it
// grows towards the number of running and waiting tasks (never beyond the
// maximum) and lets idle threads above that go.
class ThreadPool
{
public:
    struct Limits
    {
        int minThreads = 10;
        int maxThreads = 40;
        std::chrono::milliseconds adjustInterval{2000};
    };

    explicit ThreadPool(Limits limits);
    // Drops the waiting tasks and waits for the running ones.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a task; the queue has no limit.
    void post(std::function<void()> task);

    // Tasks waiting for a thread.
    int taskCount() const;
    int threadCount() const;
    const Limits& limits() const { return m_limits; }

private:
    void work(int id);
    void adjustLoop();
    void adjust();
    void spawnLocked();

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_adjustWake;
    std::deque<std::function<void()>> m_tasks;
    std::map<int, std::thread> m_threads;
    std::vector<int> m_finished; // left the pool, still to be joined
    int m_nextId = 0;
    int m_busy = 0;
    int m_retire = 0; // idle threads asked to leave
    bool m_stopping = false;
    std::thread m_adjuster;
};

} // namespace pxn
