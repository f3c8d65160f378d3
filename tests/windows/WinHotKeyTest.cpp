// Hot keys through RegisterHotKey, the WM_HOTKEY they bring, and global atoms.

#include "platform/windows/WinHotKey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// Checks hot keys from both ends. Registrations go to the real system from two objects, so a key
// held by one must be refused to the other. Presses are simulated, either posted to the thread's
// queue and picked up by the event loop or handed straight to the native event filter, and counted
// through the pressed signal. Registrations are system-wide, so a combination that another running
// program holds makes these tests fail. The last test counts references to a global atom.
constexpr quint32 kControlAlt = HotKeyModifier::Control | HotKeyModifier::Alt;

// Keeps going for the whole time instead of stopping at the first signal, so an unwanted second
// press would be seen too. The 10 caps the milliseconds one pass may spend on pending events; a
// pass with nothing to do returns at once.
void processEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Laid out as the system sends it: the id in wParam, the modifiers in the low word of lParam and
// the virtual key in the high word.
MSG hotKeyMessage(quint16 id, quint32 modifiers, quint32 key, DWORD time)
{
    MSG msg{};
    msg.message = WM_HOTKEY;
    msg.wParam = id;
    msg.lParam = MAKELPARAM(modifiers, key);
    msg.time = time;
    return msg;
}

TEST(WinHotKey, RegistersKeysAndTellsWhichAreTaken)
{
    WinHotKey hotKey;
    WinHotKey other;
    EXPECT_TRUE(hotKey.supported());
    QString why;
    EXPECT_EQ(hotKey.registerHotKey(1, kControlAlt, VirtualKey::F9, &why), HotKeyResult::Ok)
        << why.toStdString();
    // Asking again for a combination the id already holds is a success, not Taken.
    EXPECT_EQ(hotKey.registerHotKey(1, kControlAlt, VirtualKey::F9), HotKeyResult::Ok);
    EXPECT_EQ(hotKey.registerHotKey(1, kControlAlt, VirtualKey::F10), HotKeyResult::Ok);
    // the second key under the id kept the first (Wine alone would replace it)
    EXPECT_EQ(other.registerHotKey(2, kControlAlt, VirtualKey::F9, &why), HotKeyResult::Taken);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(other.registerHotKey(2, kControlAlt, VirtualKey::F10), HotKeyResult::Taken);

    // One bad argument at a time, the modifiers and then the key: both give InvalidKey.
    EXPECT_EQ(hotKey.registerHotKey(3, 0x100, VirtualKey::F9), HotKeyResult::InvalidKey);
    EXPECT_EQ(hotKey.registerHotKey(3, kControlAlt, 0), HotKeyResult::InvalidKey);

    // One call releases every combination under the id, so the second call finds nothing left and
    // fails.
    EXPECT_EQ(hotKey.unregisterHotKey(1), HotKeyResult::Ok);
    EXPECT_EQ(hotKey.unregisterHotKey(1), HotKeyResult::Failed);
    // both keys of id 1 are free again
    EXPECT_EQ(other.registerHotKey(2, kControlAlt, VirtualKey::F9), HotKeyResult::Ok);
    EXPECT_EQ(other.registerHotKey(2, kControlAlt, VirtualKey::F10), HotKeyResult::Ok);
}

TEST(WinHotKey, APressArrivesOnceThroughTheEventLoop)
{
    WinHotKey hotKey;
    ASSERT_EQ(hotKey.registerHotKey(7, kControlAlt, VirtualKey::F11), HotKeyResult::Ok);
    QSignalSpy pressed(&hotKey, &HotKey::pressed);
    // what the system posts for a press of a key registered without a window
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, 7,
                                   MAKELPARAM(kControlAlt, VirtualKey::F11)));
    // Id 99 was never registered, so this message must raise no signal. Both messages are queued
    // before the loop runs.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, 99,
                                   MAKELPARAM(kControlAlt, VirtualKey::F12)));
    processEventsFor(300);
    // An assertion that stops the test, because the next line reads the first signal and needs one
    // to exist.
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).value<quint16>(), 7);
}

TEST(WinHotKey, TheSameMessageSeenTwiceIsOnePress)
{
    WinHotKey hotKey;
    ASSERT_EQ(hotKey.registerHotKey(5, kControlAlt, VirtualKey::F8), HotKeyResult::Ok);
    QSignalSpy pressed(&hotKey, &HotKey::pressed);
    MSG first = hotKeyMessage(5, kControlAlt, VirtualKey::F8, 1000);
    EXPECT_TRUE(hotKey.nativeEventFilter("windows_generic_MSG", &first, nullptr));
    // The same id, key and time (1000) again: the filter still claims the message but emits
    // nothing. The later one differs only in its time, 1400, and counts as a new press.
    EXPECT_TRUE(hotKey.nativeEventFilter("windows_generic_MSG", &first, nullptr));
    EXPECT_EQ(pressed.count(), 1);
    MSG later = hotKeyMessage(5, kControlAlt, VirtualKey::F8, 1400);
    EXPECT_TRUE(hotKey.nativeEventFilter("windows_generic_MSG", &later, nullptr));
    EXPECT_EQ(pressed.count(), 2);
    // a key not registered here is left to others
    MSG foreign = hotKeyMessage(6, kControlAlt, VirtualKey::F8, 1500);
    EXPECT_FALSE(hotKey.nativeEventFilter("windows_generic_MSG", &foreign, nullptr));
    EXPECT_EQ(pressed.count(), 2);
}

TEST(WinHotKey, GlobalAtomsAreCountedPerAdd)
{
    WinHotKey hotKey;
    // Global atoms are shared between programs, so the process id keeps another run from adding to
    // this count.
    const QString name = u"PxnHotKeyTest-%1"_s.arg(GetCurrentProcessId());
    const quint16 atom = hotKey.globalAddAtom(name);
    // Atoms made from strings start at 0xC000; 0 would mean failure.
    EXPECT_GE(atom, 0xC000);
    // Atom names ignore case, so the upper-case name yields the same atom and raises its count to
    // 2. It then takes two deletes before the lookup finds nothing, and a third one fails.
    EXPECT_EQ(hotKey.globalAddAtom(name.toUpper()), atom);
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<const wchar_t*>(name.utf16())), atom);

    EXPECT_TRUE(hotKey.globalDeleteAtom(atom));
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<const wchar_t*>(name.utf16())), atom)
        << "added twice, deleted once";
    EXPECT_TRUE(hotKey.globalDeleteAtom(atom));
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<const wchar_t*>(name.utf16())), 0);
    EXPECT_FALSE(hotKey.globalDeleteAtom(atom));
    EXPECT_EQ(hotKey.globalAddAtom(QString()), 0);
}

} // namespace
} // namespace pxn
