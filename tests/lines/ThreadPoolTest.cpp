/*
 * Checks a pool that runs posted tasks and adjusts its number of threads between a minimum and a
 * maximum at a fixed interval. A gate holds tasks still so that threads and waiting tasks can be
 * counted; opening it lets the queue drain and the pool shrink. Where the moment is not fixed, the
 * tests poll for up to five seconds.
 */
#include "lines/ThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace pxn;
using namespace std::chrono_literals;

namespace {

// Holds every task that runs until it is opened.
class Gate
{
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        // Tasks and the test wait on the same condition variable, so everyone is woken and each
        // predicate decides who goes on.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitForWaiting(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_waiting == count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

template <typename Condition> bool eventually(Condition condition)
{
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms))
        if (condition())
            return true;
    // A last look, in case the condition came true during the final sleep.
    return condition();
}

// At least 3 threads, at most 6, adjusted every 20 ms.
constexpr ThreadPool::Limits kQuickLimits{3, 6, 20ms};

TEST(ThreadPool, KeepsItsMinimumWhileIdle)
{
    ThreadPool pool(ThreadPool::Limits{3, 6, 10ms});
    EXPECT_EQ(pool.threadCount(), 3);
    std::this_thread::sleep_for(60ms); // several adjustments
    EXPECT_EQ(pool.threadCount(), 3);
    EXPECT_EQ(pool.taskCount(), 0);
}

TEST(ThreadPool, GrowsToItsMaximumWhileTasksWaitThenShrinksBack)
{
    Gate gate;
    // The gate is declared before the pool, so it outlives the threads that wait in it.
    ThreadPool pool(kQuickLimits);
    for (int i = 0; i < 10; ++i)
        pool.post([&] { gate.pass(); });

    // the adjustment adds threads for the waiting tasks, up to the maximum
    ASSERT_TRUE(gate.waitForWaiting(6));
    EXPECT_EQ(pool.threadCount(), 6);
    // Ten tasks less the six held in the gate; running tasks are not counted.
    EXPECT_EQ(pool.taskCount(), 4);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(pool.threadCount(), 6);

    std::atomic<int> done{0};
    pool.post([&] { ++done; });
    gate.open();
    EXPECT_TRUE(eventually([&] { return done == 1 && pool.taskCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return pool.threadCount() == 3; }));
}

TEST(ThreadPool, EveryQueuedTaskRunsEvenWhenTheyAreAlike)
{
    ThreadPool pool(kQuickLimits);
    std::atomic<int> runs{0};
    auto task = [&] {
        ++runs;
    };
    for (int i = 0; i < 200; ++i)
        pool.post(task);
    EXPECT_TRUE(eventually([&] { return runs == 200; }));
}

TEST(ThreadPool, DestructionDropsWaitingTasksAndWaitsForRunningOnes)
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    {
        // Both limits are 2 and the interval is an hour, so no adjustment interferes: two tasks
        // run and four wait.
        ThreadPool pool(ThreadPool::Limits{2, 2, 1h});
        for (int i = 0; i < 6; ++i)
            pool.post([&] {
                ++started;
                std::this_thread::sleep_for(100ms);
                ++finished;
            });
        ASSERT_TRUE(eventually([&] { return started == 2; }));
    }
    // The scope was left while the two tasks slept. The destructor waited for them and started
    // none of the other four, so both counters are final.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
}

} // namespace
