// The client's side of the traffic guard against the simulated dialer and the
// back-end simulator: what it asks of the guard before each dial, that drops,
// redials and line changes leave the block alone and the disconnect lifts it,
// what the status line and the tray say, and a refused kill switch.
#include "platform/memory/MemoryTrafficGuard.h"
#include "support/ConnectionWindow.h"
#include "vpn/TrafficGuardControl.h"

#include <QPushButton>
#include <QSystemTrayIcon>

namespace pxn::test {
namespace {

class TrafficGuardTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        t.context.trafficGuard = &t.trafficGuard;
    }
    void setGuard(bool killSwitch, bool lan, bool keep, bool ipv6)
    {
        const auto onOff = [](bool on) {
            return on ? kSettingOn : kSettingOff;
        };
        t.state.KillSwitchEnabled = onOff(killSwitch);
        t.state.LanAllowed = onOff(lan);
        t.state.KeepBlockingWhenGone = onOff(keep);
        t.state.Ipv6Allowed = onOff(ipv6);
    }
    const QList<TrafficGuardSettings>& requests() const { return t.trafficGuard.requests(); }
    QString guardLine() const
    {
        return window->guardlabel->isVisibleTo(window.get()) ? window->guardlabel->text()
                                                             : QString();
    }
    QString trayTip() const { return window->RzTrayIcon1->toolTip(); }
    void dropAndRedial()
    {
        advance(40000);
        monitor().autodialstatusTimer();
    }
};

// The back-end nodes (all on the simulator's loopback address here), then the
// catalogue's lines in order, each once.
const QStringList kKeptOpen = {
    QStringLiteral("127.0.0.1"),  QStringLiteral("127.0.0.11"), QStringLiteral("127.0.0.12"),
    QStringLiteral("127.0.0.33"), QStringLiteral("127.0.0.34"), QStringLiteral("192.0.2.13"),
    QStringLiteral("127.0.0.36"), QStringLiteral("127.0.0.37"), QStringLiteral("198.51.100.22"),
    QStringLiteral("127.0.0.23"), QStringLiteral("127.0.0.21"), QStringLiteral("127.0.0.41")};

TEST_F(TrafficGuardTest, EachDialIsPrecededByTheUsersSettingsAndTheAddressesKeptOpen)
{
    struct Case
    {
        bool killSwitch, lan, keep, ipv6;
    };
    const Case cases[] = {
        {false, false, false, false}, // the IPv6 block alone, the default
        {true, false, false, false},
        {true, true, true, false},
        {false, false, false, true},
    };
    // where the dial stood when the guard had its request
    qsizetype dialsAtRequest = -1;
    QObject::connect(&connector(), &Connector::aboutToDial, window.get(),
                     [&] { dialsAtRequest = t.ras.dialLog().size(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.killSwitch << c.lan << c.keep << c.ipv6);
        setGuard(c.killSwitch, c.lan, c.keep, c.ipv6);
        const qsizetype before = requests().size();
        const qsizetype dials = t.ras.dialLog().size();
        connectTo(QStringLiteral("普通01"));
        ASSERT_EQ(requests().size(), before + 1);
        EXPECT_EQ(dialsAtRequest, dials) << "the request goes before the dial";
        EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
        const TrafficGuardSettings sent = requests().last();
        EXPECT_EQ(sent.killSwitch, c.killSwitch);
        EXPECT_EQ(sent.allowLan, c.lan);
        EXPECT_EQ(sent.keepWhenGone, c.keep);
        EXPECT_EQ(sent.allowIpv6, c.ipv6);
        EXPECT_EQ(sent.allowed, kKeptOpen);
        EXPECT_EQ(t.state.TrafficBlocked, c.killSwitch);

        window->btn_disconn->click();
        if (c.killSwitch) {
            // the disconnect turns the kill switch off, the rest as it was
            ASSERT_EQ(requests().size(), before + 2);
            TrafficGuardSettings off = sent;
            off.killSwitch = false;
            off.allowed.clear();
            EXPECT_EQ(requests().last(), off);
        } else {
            EXPECT_EQ(requests().size(), before + 1) << "nothing to lift";
        }
        EXPECT_FALSE(t.state.TrafficBlocked);
        EXPECT_FALSE(t.trafficGuard.blocking());
    }
}

TEST_F(TrafficGuardTest, TheBlockHoldsThroughDropsRedialsAndLineChangesAndGoesWithTheDisconnect)
{
    const QString title = window->windowTitle();
    EXPECT_EQ(guardLine(), QString());
    EXPECT_EQ(trayTip(), title);

    setGuard(true, false, false, false);
    SimRasScenario drops = script.defaults;
    drops.dropAfterMs = 30000;
    playByDefault(drops);
    t.state.AutoRedialEnabled = kSettingOn;
    t.state.AutoRedialSeconds = QStringLiteral("15");
    connectAndComeUp(QStringLiteral("普通01"));
    const QString outside = QStringLiteral("断网保护：VPN以外的流量已被拦截");
    EXPECT_EQ(guardLine(), outside);
    EXPECT_EQ(trayTip(), title + QLatin1Char('\n') + outside);
    EXPECT_EQ(colourOf(window->guardlabel), QColor(Qt::red));

    // the line drops: the status line says all traffic is blocked, and why
    dropAndRedial();
    ASSERT_EQ(t.ras.dialLog().size(), 2);
    EXPECT_FALSE(t.state.Connected);
    const QString down = QStringLiteral("断网保护：VPN未连接，所有流量已被拦截，断开连接后解除");
    EXPECT_EQ(guardLine(), down);
    EXPECT_EQ(trayTip(), title + QLatin1Char('\n') + down);
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(guardLine(), outside);

    // a line change: the twins of the disconnect and the connect
    disconnector().btn_disconn2Click();
    EXPECT_EQ(guardLine(), down);
    chooseLine(QStringLiteral("分配02"));
    connector().btn_conn2Click();
    for (const TrafficGuardSettings& request : requests())
        EXPECT_TRUE(request.killSwitch) << "nothing lifted the block on the way";
    EXPECT_EQ(requests().size(), 3) << "one request a dial";
    EXPECT_TRUE(t.state.TrafficBlocked);

    // the user's disconnect lifts it
    window->btn_disconn->click();
    EXPECT_FALSE(requests().last().killSwitch);
    EXPECT_FALSE(t.state.TrafficBlocked);
    EXPECT_EQ(guardLine(), QString());
    EXPECT_EQ(trayTip(), title);
}

TEST_F(TrafficGuardTest, ARefusedKillSwitchIsToldOnceAndTheDialGoesOn)
{
    t.state.LanguageId = 2;
    setGuard(true, false, false, false);
    const QString why = QStringLiteral("the kernel has no nf_tables");
    t.trafficGuard.refuseWith(why);
    connectTo(QStringLiteral("普通01"));
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    EXPECT_EQ(t.messageBoxes.shown[0].text,
              QStringLiteral("The kill switch could not be turned on; traffic is not blocked. "
                             "Reason: ") +
                  why);
    EXPECT_EQ(t.messageBoxes.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(t.ras.dialLog().size(), 1) << "the dial goes on, unprotected";
    EXPECT_FALSE(t.state.TrafficBlocked);
    const QString unavailable = QStringLiteral("The kill switch is not available: ") + why;
    EXPECT_EQ(guardLine(), unavailable);
    EXPECT_EQ(trayTip(), window->windowTitle() + QLatin1Char('\n') + unavailable);

    // the guard cannot work here: the next dial asks nothing and tells nothing again
    window->btn_disconn->click();
    connectTo(QStringLiteral("普通01"));
    EXPECT_EQ(requests().size(), 1);
    EXPECT_EQ(t.messageBoxes.shown.size(), 1);
    EXPECT_EQ(t.ras.dialLog().size(), 2);

    // with the kill switch off there is nothing to say
    window->btn_disconn->click();
    setGuard(false, false, false, false);
    window->connection().trafficGuard().showState();
    EXPECT_EQ(guardLine(), QString());
}

} // namespace
} // namespace pxn::test
