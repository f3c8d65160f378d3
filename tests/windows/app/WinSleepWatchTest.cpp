// The sleep watch on power broadcasts, sent as the system sends them: to
// every top-level window.
#include "platform/windows/WinSleepWatch.h"

#include <QSignalSpy>
#include <QWindow>
#include <gtest/gtest.h>
#include <windows.h>

namespace pxn {
namespace {

// Sent to every top-level window of the desktop, as the system does; answers
// whether any window took it.
void broadcast(WPARAM event)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, event, 0, SMTO_ABORTIFHUNG, 2000,
                        &answer);
}

TEST(WinSleepWatch, TellsEachSleepAndOneResumeAfterIt)
{
    WinSleepWatch watch;
    // the client's own windows get their copies of each broadcast too
    QWindow mainWindow;
    mainWindow.create();
    QSignalSpy sleeping(&watch, &SleepWatch::aboutToSleep);
    QSignalSpy resumed(&watch, &SleepWatch::resumed);

    broadcast(PBT_APMSUSPEND);
    EXPECT_EQ(sleeping.count(), 1);
    EXPECT_EQ(resumed.count(), 0);
    // the system sends both after a wake with the user there: one resume
    broadcast(PBT_APMRESUMEAUTOMATIC);
    broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(sleeping.count(), 1);
    EXPECT_EQ(resumed.count(), 1);

    broadcast(PBT_APMSUSPEND);
    broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(sleeping.count(), 2);
    EXPECT_EQ(resumed.count(), 2);

    // other power news is not a sleep
    broadcast(PBT_APMPOWERSTATUSCHANGE);
    EXPECT_EQ(sleeping.count(), 2);
    EXPECT_EQ(resumed.count(), 2);
}

TEST(WinSleepWatch, AnswersTheSuspendAndLeavesOtherWindowsAlone)
{
    WinSleepWatch watch;
    QSignalSpy sleeping(&watch, &SleepWatch::aboutToSleep);
    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(reinterpret_cast<HWND>(watch.window()), WM_POWERBROADCAST,
                                  PBT_APMSUSPEND, 0, SMTO_ABORTIFHUNG, 2000, &answer),
              0);
    EXPECT_EQ(answer, DWORD_PTR(TRUE));
    EXPECT_EQ(sleeping.count(), 1);

    // the copy another window of the client gets is not a second sleep
    QWindow other;
    other.create();
    SendMessageTimeoutW(reinterpret_cast<HWND>(other.winId()), WM_POWERBROADCAST, PBT_APMSUSPEND, 0,
                        SMTO_ABORTIFHUNG, 2000, &answer);
    EXPECT_EQ(sleeping.count(), 1);
    // the watch is a window the system can reach, never one the user sees
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(watch.window())));
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(watch.window())));
}

} // namespace
} // namespace pxn
