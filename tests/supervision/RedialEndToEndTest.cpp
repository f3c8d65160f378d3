// From the login to a dropped and redialled line: the real login and first
// show against the back-end simulator, the simulated dialer for the line.
#include "account/Tfrmlogin.h"
#include "shell/WebView.h"
#include "support/ConnectionWindow.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace pxn::test {
namespace {

class RedialEndToEnd : public ConnectionWindowTest
{
protected:
    void TearDown() override
    {
        ConnectionWindowTest::TearDown();
        // the first show's banner and news pages use the context's HTTP client
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    }
};

TEST_F(RedialEndToEnd, LoginConnectDropRedialClose)
{
    // nothing of the fixture's login survives: the real one fills it all
    ClientState& s = t.state;
    s.LoggedIn = false;
    for (QString* field : {&s.LoginUser, &s.LoginPassword, &s.AccountInfo, &s.UserHash,
                           &s.PasswordHash, &s.CheckKey1, &s.CheckKey2, &s.ServiceNode})
        field->clear();
    s.LineCatalogue.reset();
    Tfrmlogin login(t.context, window.get());
    login.edt_user->setText(QStringLiteral("demo"));
    login.edt_pass->setText(QStringLiteral("demo123"));
    login.btn_loginClick();
    ASSERT_TRUE(t.state.LoggedIn);
    t.state.MainShowPending = QStringLiteral("2");
    window->mainshowTimer(); // selectors, check keys, pages
    ASSERT_EQ(t.state.CheckKey1.size(), 32);

    // 香港02 hands out an account; its link drops a minute after it comes up
    SimRasScenario hk02 = script.defaults;
    hk02.dropAfterMs = 60000;
    hk02.sentPerSecond = 3000;
    hk02.receivedPerSecond = 24000;
    playFor(QStringLiteral("127.0.0.12"), hk02);
    t.state.AutoRedialEnabled = QStringLiteral("2");
    t.state.AutoRedialSeconds = QStringLiteral("15");

    connectTo(QStringLiteral("香港02"));
    ASSERT_EQ(lastDial().credentials.userName, QStringLiteral("hk02vpn"));
    advance(1500);
    monitor().dialupstatusTimer();
    monitor().Timer2Timer();
    ASSERT_TRUE(t.state.Connected);
    EXPECT_TRUE(window->statuscheck->isActive()); // a handed-out account reports in
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].second, QStringLiteral("用户名:demo\n到期剩余30天"));

    advance(4000);
    status().rast12Timer();
    EXPECT_EQ(window->datalabel->text(), QStringLiteral("已加速:12KB/96KB  在线时间:00:00:05"));

    for (int tick = 0; tick < 2; ++tick) { // the link holds for a minute
        advance(20000);
        monitor().autodialstatusTimer();
    }
    EXPECT_TRUE(t.state.Connected) << window->statuslabel->text().toStdString();
    advance(20000);
    monitor().autodialstatusTimer(); // dropped, and redialled at once
    EXPECT_EQ(balloons.last(),
              qMakePair(QStringLiteral("断开提示"), QStringLiteral("已经断开连接")));
    EXPECT_EQ(t.state.RedialCount, 1);
    EXPECT_EQ(t.ras.dialLog().size(), 2);
    EXPECT_EQ(sim->journal(QStringLiteral("ipcheck")).size(), 2);
    EXPECT_EQ(window->autodialstatus->interval(), 15000);

    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接成功"));
    EXPECT_EQ(activeConnections().size(), 1);

    // closing while connected asks, then hangs up on the way out
    t.messageBoxes.setNextAnswers({MessageAnswer::Yes});
    window->close();
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_FALSE(session().isOpen());
}

} // namespace
} // namespace pxn::test
