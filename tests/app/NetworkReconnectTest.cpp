// The window through a lost and returning network: the link is hung up and
// the wait shown at once, nothing is dialled until the route is back, then
// the same line at once; a refused password ends it for good.
#include "app/NetworkReconnect.h"

#include "app/MainWindowControl.h"
#include "platform/NetworkWatch.h"
#include "support/ConnectionWindow.h"
#include "support/PlayedNetwork.h"

#include <QComboBox>

namespace pxn::test {
namespace {

const DefaultRoute kWifi{true, 3, QStringLiteral("wlan0"), QStringLiteral("192.168.1.1")};
const DefaultRoute kCable{true, 2, QStringLiteral("eth0"), QStringLiteral("10.0.0.1")};

class NetworkReconnectWindow : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        t.state.AutoRedialEnabled = QStringLiteral("2");
        t.state.AutoRedialSeconds = QStringLiteral("30");
        control = std::make_unique<MainWindowControl>(t.context);
        reconnect = std::make_unique<NetworkReconnect>(t.context, network, *control);
    }
    void TearDown() override
    {
        reconnect.reset();
        control.reset();
        ConnectionWindowTest::TearDown();
    }

    qsizetype dials() const { return t.ras.dialLog().size(); }

    // The dial of ours comes to its outcome and the window's poll sees it.
    void dialEnds()
    {
        advance(3000);
        monitor().dialupstatusTimer();
        control->update();
    }

    PlayedNetwork network;
    std::unique_ptr<MainWindowControl> control;
    std::unique_ptr<NetworkReconnect> reconnect;
};

TEST_F(NetworkReconnectWindow, LostNetworkWaitsThenRedialsTheSameLineAtOnce)
{
    connectAndComeUp(QStringLiteral("普通01"));
    control->update();
    const qsizetype before = dials();

    network.set(NetworkChange::Gone, {});
    EXPECT_FALSE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在等待网络"));
    EXPECT_EQ(control->phase(), QStringLiteral("waiting-for-network"));
    EXPECT_FALSE(window->autodialstatus->isActive()) << "the blind redial would dial";
    // a minute without network: not a single dial
    for (int i = 0; i < 60; ++i) {
        advance(1000);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dials(), before);

    // the user looks at another line meanwhile: the lost one comes back
    chooseLine(QStringLiteral("台北01"));
    network.set(NetworkChange::Back, kWifi);
    ASSERT_EQ(dials(), before + 1);
    EXPECT_EQ(lastDial().properties.localPhoneNumber, QStringLiteral("127.0.0.11"));
    dialEnds();
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(control->phase(), QStringLiteral("connected"));
    EXPECT_EQ(reconnect->policy().state(), ReconnectPolicy::State::Idle);
}

TEST_F(NetworkReconnectWindow, MovingToAnotherNetworkRedialsAtOnceAndARefusedPasswordStopsIt)
{
    connectAndComeUp(QStringLiteral("普通01"));
    control->update();
    const qsizetype before = dials();
    SimRasScenario refused = script.defaults;
    refused.result = 691;
    playFor(QStringLiteral("127.0.0.11"), refused);

    network.set(NetworkChange::Moved, kCable);
    ASSERT_EQ(dials(), before + 1) << "the link on the old network is dialled again at once";
    dialEnds();
    EXPECT_FALSE(t.state.Connected);
    EXPECT_EQ(reconnect->policy().state(), ReconnectPolicy::State::Stopped);

    // whatever the network does now, nothing more is dialled
    network.set(NetworkChange::Gone, {});
    network.set(NetworkChange::Back, kWifi);
    for (int i = 0; i < 90; ++i) {
        advance(1000);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dials(), before + 1);
}

TEST_F(NetworkReconnectWindow, WithoutALinkALostNetworkOnlyPasses)
{
    network.set(NetworkChange::Gone, {});
    network.set(NetworkChange::Back, kWifi);
    EXPECT_EQ(dials(), 0);
    EXPECT_NE(window->statuslabel->text(), QStringLiteral("正在等待网络"));
    EXPECT_EQ(control->phase(), QStringLiteral("idle"));
}

} // namespace
} // namespace pxn::test
