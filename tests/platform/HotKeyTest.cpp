/*
 * Checks the table that numbers hot-key names, the desktop hot key where X11 grabs cannot be used,
 * and the mapping from virtual keys to X11 keysyms. An unsupported hot key must give its reason
 * both when asked and when registration is tried.
 */
#include "platform/HotKey.h"

#include "platform/linux/X11HotKey.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(AtomTable, CountsAddsPerNameWithoutCase)
{
    AtomTable atoms;
    // String atoms start at 0xC000 as on Windows, which leaves 0 free to mean "no atom".
    const quint16 atom = atoms.add(QStringLiteral("MyHotKey"));
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(atoms.add(QStringLiteral("myhotkey")), atom);
    const quint16 other = atoms.add(QStringLiteral("Other"));
    EXPECT_NE(other, atom);
    EXPECT_GE(other, 0xC000);

    EXPECT_TRUE(atoms.remove(atom));
    EXPECT_EQ(atoms.find(QStringLiteral("MYHOTKEY")), atom) << "added twice, deleted once";
    // Two adds need two removes: the count goes from 2 to 1 to 0, the name is then forgotten, and
    // a third remove fails.
    EXPECT_TRUE(atoms.remove(atom));
    EXPECT_EQ(atoms.find(QStringLiteral("MyHotKey")), 0);
    EXPECT_FALSE(atoms.remove(atom));
    EXPECT_EQ(atoms.add(QString()), 0);
    EXPECT_EQ(atoms.find(QStringLiteral("Other")), other);
}

TEST(DesktopHotKey, WithoutAnX11DisplayItSaysItIsNotSupported)
{
    // The other expectations hold only off X11, so stop at once if the tests run on xcb.
    ASSERT_NE(QGuiApplication::platformName(), QLatin1String("xcb"));
    const std::unique_ptr<HotKey> hotKey = createDesktopHotKey();
    QString reason;
    EXPECT_FALSE(hotKey->supported(&reason));
    EXPECT_FALSE(reason.isEmpty());
    QString why;
    EXPECT_EQ(hotKey->registerHotKey(1, 0, VirtualKey::F6, &why), HotKeyResult::NotSupported);
    EXPECT_EQ(why, reason);
    EXPECT_EQ(hotKey->unregisterHotKey(1), HotKeyResult::NotSupported);

    // in a Wayland session a grab would only see keys meant for X11 windows
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const std::unique_ptr<HotKey> underWayland = createDesktopHotKey();
    qunsetenv("WAYLAND_DISPLAY");
    // The variable is already unset here, so the session type has to be settled when the object is
    // created.
    EXPECT_FALSE(underWayland->supported(&reason));
    EXPECT_TRUE(reason.contains(QLatin1String("Wayland"))) << reason.toStdString();
}

TEST(DesktopHotKey, KeysMapToTheirX11Keysyms)
{
    struct Case
    {
        quint32 virtualKey;
        quint32 keysym;
    };
    // Letters map to the lower-case keysym, so 'A' (0x41) gives 0x61, digits map to themselves,
    // and a key without a mapping gives 0.
    for (const Case& c : {Case{VirtualKey::F6, 0xFFC3}, Case{VirtualKey::F12, 0xFFC9},
                          Case{VirtualKey::Home, 0xFF50}, Case{VirtualKey::End, 0xFF57},
                          Case{'A', 'a'}, Case{'7', '7'}, Case{0xE9, 0}})
        EXPECT_EQ(keysymOfVirtualKey(c.virtualKey), c.keysym) << c.virtualKey;
}

} // namespace
