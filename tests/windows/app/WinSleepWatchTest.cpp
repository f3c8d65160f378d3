// The sleep watch on power broadcasts, sent as the system sends them: to
// every top-level window.
#include "platform/windows/WinSleepWatch.h"

#include <QSignalSpy>
#include <QWindow>
#include <gtest/gtest.h>
#include <windows.h>

namespace pxn {
namespace {

// Sent to every top-level window of this thread, one after the other, as the
// system's broadcast reaches them. (A real HWND_BROADCAST also waits on every
// other program's windows, and under Wine returns early when one of them is
// still starting or ending.)
void broadcast(WPARAM event)
{
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM event) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(window, WM_POWERBROADCAST, WPARAM(event), 0, SMTO_ABORTIFHUNG, 2000,
                                &answer);
            return TRUE;
        },
        LPARAM(event));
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
