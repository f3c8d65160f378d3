/*
 * Measures SystemClock against real time and the Qt event loop. Before closing begins, a wait must
 * last its full time, deliver timers and use little processor time. After beginClosing, a running
 * wait returns false early, and later waits still last but deliver nothing.
 */
#include "shell/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>

namespace pxn {
namespace {

// Counts processor time of the calling thread, which stands still while it sleeps. For example, 1
// s and 250000000 ns give 1250.
qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST(SystemClockTest, WaitProcessesMessagesAndSleepsBetweenThem)
{
    SystemClock clock;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuMs();

    EXPECT_TRUE(clock.DelayWithMessages(500));

    const qint64 cpu = threadCpuMs() - cpuBefore;
    EXPECT_GE(wall.elapsed(), 500);
    EXPECT_GE(ticks, 3);
    // a loop that polls for messages would burn the whole half second
    EXPECT_LT(cpu, 100) << "the wait kept a core busy";
}

TEST(SystemClockTest, ClosingEndsAWaitAndLaterWaitsRunNothing)
{
    SystemClock clock;
    QTimer::singleShot(50, [&clock] { clock.beginClosing(); });
    QElapsedTimer wall;
    wall.start();

    EXPECT_FALSE(clock.DelayWithMessages(10000));
    EXPECT_LT(wall.elapsed(), 5000);

    // the close sequence's own waits take their time but run no message
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    wall.restart();
    EXPECT_TRUE(clock.DelayWithMessages(200));
    EXPECT_GE(wall.elapsed(), 200);
    EXPECT_FALSE(clock.processMessages());
    EXPECT_FALSE(ran);
    // The zero timer was held back and not lost, so Qt's own event processing still delivers it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace pxn
