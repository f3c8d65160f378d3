// The disconnect command and its twin against the simulated dialer.
#include "support/ConnectionWindow.h"
#include "support/NativeBackends.h"
#include "vpn/TMagRasPer.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace pxn::test {
namespace {

using Disconnect = ConnectionWindowTest;

TEST_F(Disconnect, WhileDiallingHangsUpAndDeletesTheEntry)
{
    // Switches on the automatic line change, so that its timer is running when the disconnect has
    // to stop it.
    t.state.AutoChangeEnabled = QStringLiteral("2");
    t.state.AutoChangeSeconds = QStringLiteral("30");
    connectTo(QStringLiteral("普通01"));
    advance(500); // half-way through the dial
    // Copied before the click, so that the later check asks for the entry that was really dialled.
    const QString entry = t.state.RasEntryName;
    ASSERT_EQ(activeConnections().size(), 1);
    // Without this, finding the timer stopped after the click would prove nothing.
    ASSERT_TRUE(window->autochangeline->isActive());

    window->btn_disconn->click();

    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_FALSE(entryExists(entry));
    EXPECT_EQ(t.state.RasConnHandle, 0u);
    EXPECT_FALSE(t.state.Connected);
    EXPECT_FALSE(t.state.RoutesAdded);
    // The routes are removed exactly once, although the link never came up.
    EXPECT_EQ(routeRemovals, 1);
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    EXPECT_TRUE(window->com_game->isEnabled());
    EXPECT_TRUE(window->btn_zz()->isEnabled());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接已经断开"));
    EXPECT_EQ(panel(0), QStringLiteral("连接已断开"));
    for (QTimer* timer : {window->rast12, window->statuscheck, window->datecheck,
                          window->dialupcheck, window->autodialstatus, window->autochangeline})
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    // left to their own handlers
    EXPECT_TRUE(window->dialupstatus->isActive());
    EXPECT_TRUE(window->Timer2->isActive());
    // the hung-up dial no longer counts: the poll sees no connection and waits
    monitor().dialupstatusTimer();
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接已经断开"));
}

TEST_F(Disconnect, ConnectedLinkGoesDownAndTheCountersAreCleared)
{
    // Starts from the script's defaults, so only the traffic rate differs from the usual dial.
    SimRasScenario traffic = script.defaults;
    traffic.sentPerSecond = 1000;
    playByDefault(traffic);
    connectAndComeUp(QStringLiteral("普通01"));
    advance(5000);
    // The handler is called directly to refresh the display at a known moment. Five seconds of
    // traffic make the counter non-zero, so the zero after the click shows a real reset; the red
    // label is checked first for the same reason.
    status().rast12Timer();
    ASSERT_GT(session().statistics()->StatsXmit(), 0u);
    ASSERT_EQ(colourOf(window->datalabel), QColor(Qt::red));

    window->btn_disconn->click();
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_EQ(session().statistics()->StatsXmit(), 0u);
    EXPECT_EQ(session().statistics()->watchedHandle(1), 0u);
    EXPECT_NE(colourOf(window->datalabel), QColor(Qt::red));
    EXPECT_NE(colourOf(window->linelabel), QColor(Qt::red));
    EXPECT_FALSE(window->autodialstatus->isActive());

    // the next attempt starts clean, with a new entry name
    const QString before = t.state.RasEntryName;
    advance(1000);
    connectTo(QStringLiteral("普通01"));
    EXPECT_NE(t.state.RasEntryName, before);
    // Exactly one connection: the old one has not survived beside the new.
    EXPECT_EQ(activeConnections().size(), 1);
}

TEST_F(Disconnect, TextsPerLanguage)
{
    const struct
    {
        int language;
        const char* panel;
        const char* status;
    } cases[] = {{2, "Disconnected", "Disconected"},
                 {3, "連接已斷開", "連接已經斷開"},
                 {1, "连接已断开", "连接已经断开"}};
    for (const auto& c : cases) {
        // The Traditional Chinese texts can be compared only where the system provides the
        // mapping, so elsewhere this case is skipped.
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        // The language changes while the window stays the same, so the texts must be chosen when
        // the handler runs.
        t.state.LanguageId = c.language;
        disconnector().btn_disconnClick();
        EXPECT_EQ(panel(0), QString::fromUtf8(c.panel));
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
    }
}

// The twin removes the routes before the disconnected texts and keeps the
// automatic line change running.
TEST_F(Disconnect, TwinOrderAndTheLineChangeTimer)
{
    QString statusAtRemoval;
    // Stands in for the route removal and notes the status text at that instant, which makes the
    // order of the steps visible: the text shows whether the removal ran before or after the final
    // message.
    replaceStep(*window, &Tfrmmain::removeRoutes,
                [&] { statusAtRemoval = window->statuslabel->text(); });
    t.state.AutoChangeEnabled = QStringLiteral("2");
    t.state.AutoChangeSeconds = QStringLiteral("40");

    connectTo(QStringLiteral("普通01"));
    disconnector().btn_disconnClick();
    // The plain command has already written its final text when it removes the routes; the twin
    // below still shows the one for a disconnect in progress.
    EXPECT_EQ(statusAtRemoval, QStringLiteral("连接已经断开"));
    EXPECT_FALSE(window->autochangeline->isActive());

    connectTo(QStringLiteral("普通01"));
    disconnector().btn_disconn2Click();
    EXPECT_EQ(statusAtRemoval, QStringLiteral("正在断开"));
    EXPECT_TRUE(window->autochangeline->isActive());
    // A setting of 40 seconds gives 50000 ms, ten seconds more than configured.
    EXPECT_EQ(window->autochangeline->interval(), 50000);
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接已经断开"));
}

TEST_F(Disconnect, WithNothingConnectedIsHarmless)
{
    // The handler is called directly, since click() does nothing on a disabled button.
    disconnector().btn_disconnClick();
    EXPECT_EQ(routeRemovals, 0); // no routes were added
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    // Disconnecting must not start a dial of its own.
    EXPECT_TRUE(t.ras.dialLog().isEmpty());
}

} // namespace
} // namespace pxn::test
