// The dial-state poll, the deadline, the drop watch with its redial and the
// connect notification, driven tick by tick on the simulated dialer's clock.
#include "support/ConnectionWindow.h"
#include "support/NativeBackends.h"
#include "vpn/ConnectMessages.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasPer.h"

#include <QComboBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <limits>

namespace pxn::test {
namespace {

using DialMonitorTest = ConnectionWindowTest;

// Builds a dial that ends with the given code after 1500 ms. A test has to move the clock on by
// that much before the poll can see the failure. No failure reason is set here, so a test that
// needs one adds it to the returned scenario.
SimRasScenario failing(quint32 code)
{
    SimRasScenario s;
    s.dialMs = 1500;
    s.hangUpMs = 100;
    s.result = code;
    return s;
}

// Polls the same dial twice, at 700 ms and at 1500 ms. The first tick must leave the state alone
// and the poll running; the second finds the link up and switches controls, timers and texts in
// one go.
TEST_F(DialMonitorTest, SuccessAppliesTheConnectedControls)
{
    connectTo(QStringLiteral("普通01"));
    // The name is taken while the dial is still running, because the test ends by checking that
    // this phonebook entry has been deleted.
    const QString entry = t.state.RasEntryName;
    // Set after the dial has begun, so the zero checked further down can only come from the tick
    // that sees the connection.
    t.state.ExpiryReminderCount = 3;

    advance(700);
    monitor().dialupstatusTimer(); // still dialling: red, nothing else
    EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在建立连接"));
    EXPECT_TRUE(window->dialupstatus->isActive());
    EXPECT_FALSE(t.state.Connected);

    advance(800);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接成功"));
    EXPECT_EQ(panel(0), QStringLiteral("服务器连接成功"));
    EXPECT_FALSE(window->com_game->isEnabled());
    EXPECT_FALSE(window->btn_speed->isEnabled());
    EXPECT_FALSE(window->vt1->isEnabled());
    EXPECT_TRUE(window->btn_disconn->isEnabled());
    EXPECT_FALSE(window->btn_conn->isEnabled());
    EXPECT_TRUE(window->rast12->isActive());
    EXPECT_TRUE(window->autodialstatus->isActive());
    EXPECT_EQ(window->autodialstatus->interval(), 20000);
    // the subscriber's own account: no heartbeat, no expiry check
    EXPECT_FALSE(window->statuscheck->isActive());
    EXPECT_FALSE(window->datecheck->isActive());
    EXPECT_FALSE(window->dialupcheck->isActive());
    EXPECT_FALSE(window->dialupstatus->isActive());
    EXPECT_EQ(t.state.ExpiryReminderCount, 0);
    // the entry is gone, the connection stays up
    EXPECT_FALSE(entryExists(entry));
    // A fatal check, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(activeConnections().size(), 1);
    EXPECT_EQ(activeConnections()[0].handle, t.state.RasConnHandle);
}

// Counterpart of the test above: a line whose dial does not use the subscriber's credentials
// starts both supervision timers on success.
TEST_F(DialMonitorTest, HandedOutAccountStartsHeartbeatAndExpiryCheck)
{
    connectAndComeUp(QStringLiteral("分配02"));
    EXPECT_FALSE(t.state.DialWithAccountCredentials);
    EXPECT_TRUE(window->statuscheck->isActive());
    EXPECT_TRUE(window->datecheck->isActive());
    // 218000 ms is 3 minutes 38 seconds, the same step by which the heartbeat tests advance the
    // clock before they call the handler.
    EXPECT_EQ(window->statuscheck->interval(), 218000);
}

// Covers English and Traditional Chinese; the Simplified texts are already checked in the success
// test.
TEST_F(DialMonitorTest, ConnectedTextsPerLanguage)
{
    const struct
    {
        int language;
        const char* status;
        const char* panel;
    } cases[] = {{2, "Connected", "Connected"}, {3, "連接成功", "服務器連接成功"}};
    for (const auto& c : cases) {
        // The Traditional texts depend on the system's character mapping, so the row is skipped
        // where the system cannot do it.
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        t.state.LanguageId = c.language;
        connectAndComeUp(QStringLiteral("普通01"));
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(panel(0), QString::fromUtf8(c.panel));
        // Each pass dials anew, so the connection is closed before the next language is tried.
        disconnector().btn_disconnClick();
    }
}

// The dialer's own reason for a failed dial: beneath the status line in its
// tool tip, and with the troubleshooting advice where the text says "system
// fault" and no automatic change dials on.
TEST_F(DialMonitorTest, AFailedDialShowsTheReasonTheDialerGave)
{
    const QString reason = QStringLiteral("the kernel lacks PPP support (pppd exit status 4)");
    // 633 is one of the codes whose text speaks of a system fault, which is what brings up the box
    // with the troubleshooting advice.
    SimRasScenario noPpp = failing(633);
    noPpp.failureReason = reason;
    playByDefault(noPpp);
    // A null status skips the check of the status line for that row; the tool tip and the box are
    // still compared.
    const struct
    {
        int language;
        const char* status;
        const char* prefix;
    } cases[] = {{1, "错误：633 系统故障，请重新打开客户端或重新启动电脑", "拨号程序给出的原因："},
                 {2, "Error:633 System fault, please open the client or restart the computer",
                  "Reason given by the dialer: "},
                 {3, nullptr, "撥號程序給出的原因："}};
    for (const auto& c : cases) {
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.language);
        t.state.LanguageId = c.language;
        // Boxes add up in the recorder, so it is emptied in each pass to let the count of exactly
        // one hold.
        t.messageBoxes.shown.clear();
        connectTo(QStringLiteral("普通01"));
        // From the second pass on, this also shows that a new dial removes the reason left in the
        // tool tip by the previous failure.
        EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
        advance(1500);
        monitor().dialupstatusTimer();
        if (c.status) {
            EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
        }
        const QString reasonLine = QString::fromUtf8(c.prefix) + reason;
        EXPECT_EQ(window->statuslabel->toolTip(), reasonLine);
        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        // The box holds the advice in the current language, a blank line and then the same reason
        // line as the tool tip.
        EXPECT_EQ(t.messageBoxes.shown[0].text, troubleshootingMessage(t.context.texts()) +
                                                    QStringLiteral("\r\n\r\n") + reasonLine);
    }

    // another code keeps its own advice: the reason only in the tool tip
    t.state.LanguageId = 1;
    // 691 has a reason too but is no system fault, so the tool tip is filled and no box appears.
    SimRasScenario refused = failing(691);
    refused.failureReason = QStringLiteral("authentication failed (pppd exit status 19)");
    playByDefault(refused);
    t.messageBoxes.shown.clear();
    connectTo(QStringLiteral("普通01"));
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_EQ(window->statuslabel->toolTip(),
              QStringLiteral("拨号程序给出的原因：authentication failed (pppd exit status 19)"));
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());

    // a dialer that gives no reason: no tool tip, no box
    playByDefault(failing(633));
    // The same code 633 as in the first part, now without a reason. This shows that the box
    // depends on the reason as well as on the code.
    connectTo(QStringLiteral("普通01"));
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(window->statuslabel->toolTip().isEmpty());
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

// Every row of the error-code table, and the codes at the edges of the range.
TEST_F(DialMonitorTest, DialErrorsShowTheirCodeAndText)
{
    // Five kinds of text are covered. 602 and 1000 are the lowest and highest codes still treated
    // as errors, and both fall through to the general advice to change the line.
    const struct
    {
        quint32 code;
        const char* text;
    } cases[] = {
        {930, "错误：930 服务器无法进行身份验证"},
        {691, "错误：691 用户名和密码无法验证"},
        {619, "错误：619 可能您的网络有限制或此线路存在故障"},
        {800, "错误：800 可能您的网络有限制或此线路存在故障"},
        {756, "错误：756 系统故障，请重新打开客户端或重新启动电脑"},
        {633, "错误：633 系统故障，请重新打开客户端或重新启动电脑"},
        {720, "错误：720 无法连接，请更换线路"},
        {736, "错误：736 无法连接，请更换线路"},
        {721, "错误：721 无法连接，请更换线路"},
        {769, "错误：769 无法连接，请更换线路"},
        {602, "错误：602 无法连接，请更换线路"},
        {1000, "错误：1000 无法连接，请更换线路"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        playByDefault(failing(c.code));
        // Reset in each pass, so that the count of 1 below means one removal for each failed dial.
        routeRemovals = 0;
        // A value other than zero, so that the zero expected after the failure is a real reset.
        t.state.ExpiryReminderCount = 2;
        connectTo(QStringLiteral("普通01"));
        // Read before the failure is handled, so the later check looks up the entry that this dial
        // created.
        const QString entry = t.state.RasEntryName;
        advance(1500);
        monitor().dialupstatusTimer();

        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
        EXPECT_FALSE(t.state.Connected);
        // One string comparison covers eleven control flags and the disconnect button; a mismatch
        // shows by its position which flag is wrong.
        EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
        EXPECT_EQ(routeRemovals, 1);
        EXPECT_FALSE(t.state.RoutesAdded);
        EXPECT_EQ(t.state.RasConnHandle, 0u);
        EXPECT_FALSE(entryExists(entry));
        EXPECT_TRUE(activeConnections().isEmpty());
        // The traffic statistics must let go of the handle as well, since the connection it stood
        // for has been hung up.
        EXPECT_EQ(session().statistics()->watchedHandle(1), 0u);
        EXPECT_EQ(t.state.ExpiryReminderCount, 0);
        // These five timers belong to a dial or a live connection and must all be stopped by the
        // failure handling.
        for (QTimer* timer : {window->rast12, window->statuscheck, window->datecheck,
                              window->dialupcheck, window->dialupstatus})
            EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
        EXPECT_TRUE(window->Timer2->isActive()); // a failed dial does not stop it
    }
}

// The prefix changes with the language too: English has "Error:" with a plain colon, the Chinese
// texts a full-width one.
TEST_F(DialMonitorTest, DialErrorTextsInEnglishAndTraditional)
{
    const struct
    {
        int language;
        quint32 code;
        const char* text;
    } cases[] = {
        {2, 800, "Error:800 May your network to limit or the line fault"},
        {2, 930, "Error:930 cannot be authenticated"},
        {2, 736, "Error:736 Unable to connect, please replace the line"},
        {3, 691, "錯誤：691 用戶名和密碼無法驗證"},
        {3, 633, "錯誤：633 系統故障，請重新打開客戶端或重新啓動電腦"},
    };
    for (const auto& c : cases) {
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.code);
        t.state.LanguageId = c.language;
        playByDefault(failing(c.code));
        connectTo(QStringLiteral("普通01"));
        advance(1500);
        monitor().dialupstatusTimer();
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.text));
    }
}

TEST_F(DialMonitorTest, DeadlineEndsADialThatNeverFinishes)
{
    // The dial stalls and reports no result, so neither success nor an error code can end it and
    // only the deadline is left.
    SimRasScenario stall = script.defaults;
    stall.stall = true;
    stall.dialMs = 6000;
    playByDefault(stall);
    connectTo(QStringLiteral("普通01"));
    const QString entry = t.state.RasEntryName;
    // Thirteen ticks of one second with both periodic handlers running; none of them may take the
    // stalled dial for a connection. The step after the loop brings the clock to 14 seconds, where
    // the deadline handler is called.
    for (int second = 1; second <= 13; ++second) {
        advance(1000);
        monitor().dialupstatusTimer();
        status().rast12Timer();
        ASSERT_FALSE(t.state.Connected);
    }
    advance(1000);
    monitor().dialupcheckTimer();

    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("不能连接，请更换其它线路再试"));
    EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_FALSE(entryExists(entry));
    EXPECT_EQ(t.state.RasConnHandle, 0u);
    // The deadline cleans up as a failed dial does: connection hung up, entry deleted, handle
    // cleared and routes removed once.
    EXPECT_EQ(routeRemovals, 1);
    EXPECT_FALSE(window->dialupcheck->isActive());
    EXPECT_TRUE(window->dialupstatus->isActive()); // left running

    // The second dial gets no poll at all before the deadline, so the handler must give up by
    // itself, whatever the poll has or has not seen.
    t.state.LanguageId = 2;
    connectTo(QStringLiteral("普通01"));
    advance(14000);
    monitor().dialupcheckTimer();
    EXPECT_EQ(window->statuslabel->text(),
              QStringLiteral("Unable to connect, please replace the other line retry"));
}

// The boundary case: the dial takes 14000 ms, as long as the deadline.
TEST_F(DialMonitorTest, DialThatComesUpAtTheDeadlineCountsAsConnected)
{
    SimRasScenario slow = script.defaults;
    slow.dialMs = 14000;
    playByDefault(slow);
    connectTo(QStringLiteral("普通01"));
    const QString entry = t.state.RasEntryName;
    advance(14000);
    // No poll has run since the dial began, so the deadline handler has to check for a link itself
    // before it gives up. Otherwise a connection that has just come up would be torn down.
    monitor().dialupcheckTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接成功"));
    EXPECT_FALSE(entryExists(entry));
    EXPECT_FALSE(window->dialupcheck->isActive());
    EXPECT_TRUE(window->dialupstatus->isActive());
    EXPECT_EQ(activeConnections().size(), 1);

    monitor().dialupstatusTimer(); // finds the link up and stops
    EXPECT_FALSE(window->dialupstatus->isActive());
}

TEST_F(DialMonitorTest, DropWithRedialOffLeavesTheWindowIdle)
{
    SimRasScenario drops = script.defaults;
    // With a drop after 30 s, the watch finds the link up at its first 20 s tick and gone at the
    // second, at 40 s.
    drops.dropAfterMs = 30000;
    playByDefault(drops);
    connectAndComeUp(QStringLiteral("普通01"));

    advance(20000);
    monitor().autodialstatusTimer(); // still up: nothing happens
    EXPECT_TRUE(t.state.Connected);
    EXPECT_TRUE(balloons.isEmpty());

    advance(20000);
    monitor().autodialstatusTimer();
    EXPECT_FALSE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("已断开连接"));
    EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0], qMakePair(QStringLiteral("断开提示"), QStringLiteral("已经断开连接")));
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    EXPECT_EQ(t.state.RasConnHandle, 0u);
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_EQ(routeRemovals, 1);
    // The dial log still holds only the first dial, which shows that nothing was redialled.
    EXPECT_EQ(t.ras.dialLog().size(), 1);
    EXPECT_EQ(t.state.RedialCount, 0);
    // The watch is not stopped by the drop while redial is off, which is why the next tick shows a
    // second balloon.
    EXPECT_TRUE(window->autodialstatus->isActive());
    EXPECT_EQ(window->autodialstatus->interval(), 20000);

    // every later tick repeats the drop handling
    advance(20000);
    // The language changes between the ticks, so the English texts must come from the second tick
    // and cannot be left over from the first.
    t.state.LanguageId = 2;
    monitor().autodialstatusTimer();
    ASSERT_EQ(balloons.size(), 2);
    EXPECT_EQ(balloons[1],
              qMakePair(QStringLiteral("Status Info"), QStringLiteral("vpn is disconnected")));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(t.ras.dialLog().size(), 1);
}

TEST_F(DialMonitorTest, DropWithRedialOnDialsAgain)
{
    SimRasScenario drops = script.defaults;
    drops.dropAfterMs = 30000;
    playByDefault(drops);
    // The setting is kept as text, and "2" is the value that switches redial on.
    t.state.AutoRedialEnabled = QStringLiteral("2");
    t.state.AutoRedialSeconds = QStringLiteral("15");
    connectAndComeUp(QStringLiteral("普通01"));
    // Kept for comparison: the redial has to store the handle of a new connection in place of the
    // dropped one.
    const RasHandle first = t.state.RasConnHandle;

    advance(40000);
    monitor().autodialstatusTimer();
    EXPECT_EQ(t.state.RedialCount, 1);
    ASSERT_EQ(t.ras.dialLog().size(), 2);
    EXPECT_NE(t.state.RasConnHandle, first);
    EXPECT_NE(t.state.RasConnHandle, 0u);
    EXPECT_EQ(lastDial().credentials.userName, QStringLiteral("demo"));
    // The configured 15 seconds become the interval of the drop watch, 15 x 1000 = 15000 ms.
    EXPECT_EQ(window->autodialstatus->interval(), 15000);
    EXPECT_TRUE(window->autodialstatus->isActive());
    // The same tick first reports the drop and then dials, so the status line already shows the
    // new attempt while the balloon still tells of the drop.
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在建立连接"));
    EXPECT_EQ(balloons.size(), 1);

    // The redial is followed by the ordinary poll, which reports its success just as it does for
    // the first dial.
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接成功"));
}

TEST_F(DialMonitorTest, RedialIntervalThatIsNoNumberIsIgnored)
{
    SimRasScenario drops = script.defaults;
    drops.dropAfterMs = 1000;
    playByDefault(drops);
    t.state.AutoRedialEnabled = QStringLiteral("2");
    // The trailing letter makes the text no number. The redial still takes place, and only the
    // change of interval is left out, so the watch stays at 20000 ms.
    t.state.AutoRedialSeconds = QStringLiteral("15s");
    connectAndComeUp(QStringLiteral("普通01"));
    advance(20000);
    monitor().autodialstatusTimer();
    EXPECT_EQ(t.state.RedialCount, 1);
    EXPECT_EQ(window->autodialstatus->interval(), 20000);
}

TEST_F(DialMonitorTest, RedialIntervalsBeyondATimersReachAreCutToItsLongest)
{
    SimRasScenario drops = script.defaults;
    drops.dropAfterMs = 1000;
    playByDefault(drops);
    t.state.AutoRedialEnabled = QStringLiteral("2");
    // the first overflows a 32-bit product into a negative one, the second wraps to 16 days
    for (const char* seconds : {"2147484", "9999999"}) {
        // 2147484 s is 2147484000 ms, 353 above the largest 32-bit int, and would wrap to
        // -2147483296. 9999999 s would wrap to 1410064408 ms, about 16 days, which looks valid and
        // so needs a row of its own.
        SCOPED_TRACE(seconds);
        t.state.AutoRedialSeconds = QString::fromLatin1(seconds);
        connectAndComeUp(QStringLiteral("普通01"));
        advance(20000);
        monitor().autodialstatusTimer();
        EXPECT_EQ(window->autodialstatus->interval(), std::numeric_limits<int>::max());
        EXPECT_TRUE(window->autodialstatus->isActive());
        // Ends the redialled connection, so that the next value starts from an idle window.
        window->btn_disconn->click();
    }
}

// The drop watch stops after the 200th redial of the program's life; a later
// success starts it again, and each later drop gets one redial.
TEST_F(DialMonitorTest, RedialLimit)
{
    SimRasScenario drops = script.defaults;
    drops.dropAfterMs = 5000;
    playByDefault(drops);
    t.state.AutoRedialEnabled = QStringLiteral("2");
    t.state.AutoRedialSeconds = QStringLiteral("20");
    // Starts two short of the limit, so that two drops reach it. The redial to 199 keeps the watch
    // running and the redial to 200 stops it.
    t.state.RedialCount = 198;
    connectAndComeUp(QStringLiteral("普通01"));

    advance(20000);
    monitor().autodialstatusTimer();
    EXPECT_EQ(t.state.RedialCount, 199);
    EXPECT_TRUE(window->autodialstatus->isActive());

    advance(1500);
    monitor().dialupstatusTimer(); // up again
    advance(20000);
    monitor().autodialstatusTimer();
    EXPECT_EQ(t.state.RedialCount, 200);
    EXPECT_FALSE(window->autodialstatus->isActive());
    // The first dial and two redials: the one that reaches the limit is still carried out, and
    // only the watch ends.
    EXPECT_EQ(t.ras.dialLog().size(), 3);

    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(window->autodialstatus->isActive());
    advance(20000);
    monitor().autodialstatusTimer();
    // The count goes on past 200 instead of starting over, so the watch must also stop for values
    // above the limit, not just at 200 itself.
    EXPECT_EQ(t.state.RedialCount, 201);
    EXPECT_FALSE(window->autodialstatus->isActive());
    EXPECT_EQ(t.ras.dialLog().size(), 4);
}

TEST_F(DialMonitorTest, ConnectNotificationShowsTheAccountOnce)
{
    window->show();
    chooseLine(QStringLiteral("普通01"));
    // a batch latency test runs while the line is dialled
    t.state.BatchTestRunning = true;
    // The flag, the running timer and the caption for stopping together imitate a batch test in
    // progress; the notification has to undo all three.
    window->Timer1->start();
    window->btn_speed->setText(QStringLiteral("停止测速"));
    int batchStops = 0;
    // Counts the signal, since the notification must ask for the batch test to end exactly once.
    QObject::connect(&monitor(), &DialMonitor::stopBatchTest, window.get(), [&] { ++batchStops; });

    window->btn_conn->click();
    // A tick before the connection is up changes nothing and keeps the timer running, so that the
    // notification can still come later.
    monitor().Timer2Timer(); // not yet connected
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_TRUE(window->Timer2->isActive());
    EXPECT_TRUE(t.state.BatchTestRunning);

    advance(1500);
    monitor().dialupstatusTimer();
    // The poll must run first, because it sets the connected state that this handler waits for.
    monitor().Timer2Timer();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].first, window->windowTitle());
    EXPECT_EQ(balloons[0].second, QStringLiteral("用户名:demo\n到期剩余30天"));
    EXPECT_EQ(window->RzTrayIcon1->toolTip(), window->windowTitle());
    // The timer stops itself after the balloon, which is what keeps the notification to one per
    // connection.
    EXPECT_FALSE(window->Timer2->isActive());
    EXPECT_FALSE(t.state.BatchTestRunning);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->btn_speed->text(), QStringLiteral("批量测速"));
    EXPECT_EQ(batchStops, 1);
    EXPECT_TRUE(window->isVisible()); // minimising to the tray is off
}

TEST_F(DialMonitorTest, ConnectNotificationPerLanguageAndIntoTheTray)
{
    // The second line of the balloon stays Chinese in the English row; only the user name label is
    // translated. In the Traditional row both lines are mapped.
    const struct
    {
        int language;
        const char* text;
        const char* batchCaption;
    } cases[] = {{2, "UserName:demo\n到期剩余30天", "Bat Speed"},
                 {3, "用戶名:demo\n到期剩餘30天", "批量測速"}};
    window->show();
    // "2" switches hiding on connect on; the test above leaves the setting alone and expects the
    // window to stay visible.
    t.state.MinimiseOnConnect = QStringLiteral("2");
    for (const auto& c : cases) {
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        balloons.clear();
        t.state.LanguageId = c.language;
        connectAndComeUp(QStringLiteral("普通01"));
        monitor().Timer2Timer();
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons[0].second, QString::fromUtf8(c.text));
        EXPECT_EQ(window->btn_speed->text(), QString::fromUtf8(c.batchCaption));
        EXPECT_FALSE(window->isVisible());
        disconnector().btn_disconnClick();
        // Shown again, so that the hidden window in the next pass is the work of that pass.
        window->show();
    }
}

TEST_F(DialMonitorTest, FailedDialRestartsTheAutomaticLineChange)
{
    int changes = 0;
    qint64 waitedAtChange = -1;
    // Replaces the line change by a counter that also notes the waited time, and checks that the
    // timer has been stopped before the change begins.
    replaceLineChange([&] {
        ++changes;
        waitedAtChange = t.clock.waitedMs();
        EXPECT_FALSE(window->autochangeline->isActive());
    });
    t.state.AutoChangeEnabled = QStringLiteral("2");
    t.state.AutoChangeSeconds = QStringLiteral("30");
    playByDefault(failing(691));
    connectTo(QStringLiteral("普通01"));
    ASSERT_TRUE(window->autochangeline->isActive());
    const qint64 waitedBefore = t.clock.waitedMs();
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_EQ(changes, 1);
    // The waiting counted between the dial and the change must come to at least one second.
    EXPECT_GE(waitedAtChange - waitedBefore, 1000);
    EXPECT_TRUE(window->autochangeline->isActive());
    // 40000 ms is ten seconds more than the 30 configured, so the interval is not simply the
    // setting times 1000.
    EXPECT_EQ(window->autochangeline->interval(), 40000);

    // the deadline restarts it as well, also after a success
    SimRasScenario slow = script.defaults;
    // An explicit 0 makes this dial succeed, whatever result the copied defaults hold.
    slow.result = 0;
    slow.dialMs = 14000;
    playByDefault(slow);
    connectTo(QStringLiteral("普通01"));
    advance(14000);
    monitor().dialupcheckTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(changes, 2);

    // not without the running timer
    window->autochangeline->stop();
    playByDefault(failing(691));
    chooseLine(QStringLiteral("普通01"));
    // With the timer stopped beforehand, the failure must find it inactive and leave the count at
    // 2. The line change therefore hangs on the running timer and not on the setting, which is
    // still on.
    window->btn_conn2->click();
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace pxn::test
