// The line-change hot key on a real X server: F6 pressed while another
// program's window has the focus moves the connected window to the next line.
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "platform/linux/X11HotKey.h"
#include "supervision/HotKeyRegistration.h"
#include "support/ConnectionWindow.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace pxn::test {
namespace {

class HotKeyLineChangeX11Test : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        if (!x11SkipReason().isEmpty())
            GTEST_SKIP() << x11SkipReason().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        // the window's line changer listens to the desktop's keys from its start
        m_hotKey = createDesktopHotKey();
        t.context.hotKey = m_hotKey.get();
        ConnectionWindowTest::SetUp();
    }
    void TearDown() override
    {
        if (window)
            ConnectionWindowTest::TearDown();
    }

    // Presses F6 while a window of another program has the focus, and waits
    // for the dial of the change it starts. The window is other.
    void pressF6Elsewhere(KeyRecorder& other)
    {
        const int dials = int(t.ras.dialLog().size());
        other.resize(200, 100);
        other.show();
        ASSERT_TRUE(waitFor([&] { return other.windowHandle()->isExposed(); }));
        other.activateWindow();
        ASSERT_TRUE(waitFor([&] { return other.isActiveWindow(); }));
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("key"), QStringLiteral("F6")}),
                  0);
        ASSERT_TRUE(waitFor([&] { return int(t.ras.dialLog().size()) == dials + 1; }))
            << "the hot key did not start a change";
    }

    std::unique_ptr<HotKey> m_hotKey;
};

TEST_F(HotKeyLineChangeX11Test, F6MovesTheConnectionToTheNextLineWhileAnotherWindowHasTheFocus)
{
    QString why;
    ASSERT_TRUE(m_hotKey->supported(&why)) << why.toStdString();
    t.state.HotKeyEnabled = QStringLiteral("2");
    t.state.HotKeyCleanCache = QStringLiteral("1");
    SetHotKeyClick(t.context, VirtualKey::F6);
    connectAndComeUp(QStringLiteral("普通01"));
    const QString next =
        window->lineList()->model().row(window->vt1->currentIndex().row() + 1).name;
    KeyRecorder other;
    pressF6Elsewhere(other);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(other.keys.contains(Qt::Key_F6));
    EXPECT_EQ(window->IPAddrTxt->currentText(), next);
    EXPECT_TRUE(window->onechangetime->isActive());
    advance(script.defaults.dialMs);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(activeConnections().size(), 1);

    unregisterLineChangeHotKey(t.context);
    EXPECT_EQ(m_hotKey->unregisterHotKey(quint16(t.state.HotKeyId)), HotKeyResult::Failed);
}

// As a user does it: the line picked in the selector alone (no row of the list
// focused), connected, F6 pressed in another program: the next line, not the
// same one again.
TEST_F(HotKeyLineChangeX11Test, F6AfterAConnectFromTheSelectorMovesOnFromTheConnectedLine)
{
    QString why;
    ASSERT_TRUE(m_hotKey->supported(&why)) << why.toStdString();
    t.state.HotKeyEnabled = QStringLiteral("2");
    SetHotKeyClick(t.context, VirtualKey::F6);
    chooseLine(QStringLiteral("普通01"));
    window->vt1->setCurrentIndex({});
    window->btn_conn->click();
    advance(script.defaults.dialMs);
    monitor().dialupstatusTimer();
    ASSERT_TRUE(t.state.Connected);
    const LineListModel& model = window->lineList()->model();
    int connected = 0;
    while (connected < model.rowCount() && model.row(connected).name != QStringLiteral("普通01"))
        ++connected;
    ASSERT_LT(connected + 1, model.rowCount());
    const QString next = model.row(connected + 1).name;
    const QString address = t.state.ServerAddress;

    KeyRecorder other;
    pressF6Elsewhere(other);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(window->IPAddrTxt->currentText(), next);
    EXPECT_NE(t.state.ServerAddress, address) << "the same line was dialled again";
    unregisterLineChangeHotKey(t.context);
}

} // namespace
} // namespace pxn::test
