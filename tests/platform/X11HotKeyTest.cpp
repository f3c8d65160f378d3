#include "platform/linux/X11HotKey.h"

#include "support/X11TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace pxn;
using namespace pxn::test;

namespace {

void xdotoolKey(const QStringList& keys)
{
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys), 0);
}

class X11HotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!x11SkipReason().isEmpty())
            GTEST_SKIP() << x11SkipReason().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
    }
};

TEST_F(X11HotKeyTest, ThePressArrivesWhileAnotherWindowHasTheFocus)
{
    KeyRecorder focused;
    focused.resize(200, 100);
    focused.show();
    ASSERT_TRUE(waitFor([&] { return focused.windowHandle()->isExposed(); }));
    focused.activateWindow();
    ASSERT_TRUE(waitFor([&] { return focused.isActiveWindow(); }));
    xdotoolKey({QStringLiteral("a")});
    ASSERT_TRUE(waitFor([&] { return focused.keys.contains(Qt::Key_A); }))
        << "the other window does not have the keyboard focus";

    const std::unique_ptr<HotKey> hotKey = createDesktopHotKey();
    QString why;
    ASSERT_TRUE(hotKey->supported(&why)) << why.toStdString();
    const quint16 id = hotKey->globalAddAtom(QStringLiteral("MyHotKey")) - 0xC000;
    QList<quint16> presses;
    QObject::connect(hotKey.get(), &HotKey::pressed,
                     [&](quint16 pressedId) { presses.append(pressedId); });
    ASSERT_EQ(hotKey->registerHotKey(id, 0, VirtualKey::F6, &why), HotKeyResult::Ok)
        << why.toStdString();

    // whatever state Num Lock and Caps Lock are in (each lock is switched back afterwards)
    for (const QString& locks : {QString(), QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock"),
                                 QStringLiteral("Num_Lock Caps_Lock")}) {
        const qsizetype before = presses.size();
        const QStringList lockKeys = locks.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        xdotoolKey(lockKeys + QStringList{QStringLiteral("F6")} + lockKeys);
        EXPECT_TRUE(waitFor([&] { return presses.size() == before + 1; }))
            << "locks: " << locks.toStdString();
    }
    EXPECT_EQ(presses, QList<quint16>(4, id));

    // a second key under the same id joins the first
    ASSERT_EQ(hotKey->registerHotKey(id, 0, VirtualKey::F9, &why), HotKeyResult::Ok);
    xdotoolKey({QStringLiteral("F9"), QStringLiteral("F6")});
    EXPECT_TRUE(waitFor([&] { return presses.size() == 6; }));
    EXPECT_FALSE(focused.keys.contains(Qt::Key_F6));

    // released, both keys go to the focused window again
    ASSERT_EQ(hotKey->unregisterHotKey(id, &why), HotKeyResult::Ok);
    xdotoolKey({QStringLiteral("F6"), QStringLiteral("F9")});
    EXPECT_TRUE(waitFor([&] { return focused.keys.contains(Qt::Key_F9); }));
    EXPECT_TRUE(focused.keys.contains(Qt::Key_F6));
    EXPECT_EQ(presses.size(), 6);
    EXPECT_EQ(hotKey->unregisterHotKey(id, &why), HotKeyResult::Failed);
}

// A key held down repeats its press; the hot key reports it once, and again
// only after a release.
TEST_F(X11HotKeyTest, AHeldKeyIsOnePress)
{
    const std::unique_ptr<HotKey> hotKey = createDesktopHotKey();
    auto* x11 = dynamic_cast<X11HotKey*>(hotKey.get());
    ASSERT_NE(x11, nullptr);
    QList<quint16> presses;
    QObject::connect(hotKey.get(), &HotKey::pressed,
                     [&](quint16 pressedId) { presses.append(pressedId); });
    QString why;
    ASSERT_EQ(hotKey->registerHotKey(3, 0, VirtualKey::F6, &why), HotKeyResult::Ok)
        << why.toStdString();

    // held on the server for longer than its auto-repeat delay
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("keydown"), QStringLiteral("F6"), QStringLiteral("sleep"),
                           QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("F6")}),
        0);
    ASSERT_TRUE(waitFor([&] { return !presses.isEmpty(); }));
    QElapsedTimer settle;
    settle.start();
    waitFor([&] { return settle.elapsed() > 300; });
    EXPECT_EQ(presses, QList<quint16>{3});
    xdotoolKey({QStringLiteral("F6")});
    EXPECT_TRUE(waitFor([&] { return presses.size() == 2; }));

    // the events of a server without detectable auto-repeat, handed in directly:
    // each repeat is a release and a press at the same time
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = native->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto send = [&](quint8 type, quint8 keycode, quint32 time) {
        xcb_key_press_event_t key = {};
        key.response_type = type;
        key.detail = keycode;
        key.time = time;
        key.root = root;
        key.event = root;
        return x11->nativeEventFilter("xcb_generic_event_t", &key, nullptr);
    };
    // the keycode of F6: the one whose press the hot key takes
    quint8 f6 = 0;
    for (int code = 8; code < 256 && !f6; ++code)
        if (send(XCB_KEY_PRESS, quint8(code), 10000))
            f6 = quint8(code);
    ASSERT_NE(f6, 0);
    send(XCB_KEY_RELEASE, f6, 10050);
    presses.clear();
    send(XCB_KEY_PRESS, f6, 20000);
    send(XCB_KEY_RELEASE, f6, 20660);
    send(XCB_KEY_PRESS, f6, 20660);
    send(XCB_KEY_RELEASE, f6, 20700);
    send(XCB_KEY_PRESS, f6, 20700);
    send(XCB_KEY_RELEASE, f6, 20900);
    send(XCB_KEY_PRESS, f6, 21500); // pressed again
    send(XCB_KEY_RELEASE, f6, 21600);
    EXPECT_EQ(presses, QList<quint16>(2, 3));
}

TEST_F(X11HotKeyTest, AKeyHeldElsewhereIsReportedTaken)
{
    std::unique_ptr<HotKey> hotKey = createDesktopHotKey();
    ASSERT_TRUE(hotKey->supported());
    // another program: a client with a connection of its own to the same server
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    {
        X11HotKey otherProgram(connection);
        QString why;
        ASSERT_EQ(otherProgram.registerHotKey(1, 0, VirtualKey::F7, &why), HotKeyResult::Ok);
        EXPECT_EQ(hotKey->registerHotKey(2, 0, VirtualKey::F7, &why), HotKeyResult::Taken);
        EXPECT_TRUE(why.contains(QLatin1String("another program"))) << why.toStdString();
        // the same key with a modifier is another key
        EXPECT_EQ(hotKey->registerHotKey(2, HotKeyModifier::Control, VirtualKey::F7, &why),
                  HotKeyResult::Ok);

        // and the other way round, ours is taken for them
        ASSERT_EQ(hotKey->registerHotKey(3, 0, VirtualKey::F8, &why), HotKeyResult::Ok);
        EXPECT_EQ(otherProgram.registerHotKey(4, 0, VirtualKey::F8, &why), HotKeyResult::Taken);
        // within the program, one key belongs to one id
        EXPECT_EQ(hotKey->registerHotKey(5, 0, VirtualKey::F8, &why), HotKeyResult::Taken);
        EXPECT_EQ(hotKey->registerHotKey(3, 0, VirtualKey::F8, &why), HotKeyResult::Ok);

        EXPECT_EQ(hotKey->registerHotKey(6, 0, 0xE9, &why), HotKeyResult::InvalidKey);
        EXPECT_EQ(hotKey->registerHotKey(6, 0x4000, VirtualKey::F8, &why),
                  HotKeyResult::InvalidKey);
    }
    // the other program let go of its keys: F7 is free
    QString why;
    EXPECT_EQ(hotKey->registerHotKey(2, 0, VirtualKey::F7, &why), HotKeyResult::Ok)
        << why.toStdString();

    // a hot key object that goes releases its grabs
    {
        X11HotKey otherProgram(connection);
        EXPECT_EQ(otherProgram.registerHotKey(4, 0, VirtualKey::F8, &why), HotKeyResult::Taken);
        hotKey.reset();
        EXPECT_EQ(otherProgram.registerHotKey(4, 0, VirtualKey::F8, &why), HotKeyResult::Ok)
            << why.toStdString();
    }
    xcb_disconnect(connection);
}

} // namespace
