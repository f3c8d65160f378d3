// The running client through a lost and returning network, with nothing played:
// the route watcher reads this namespace's routing table, the window dials
// through the dial service, which runs the stand-in pppd. The network goes
// when the link under the tunnel goes down and comes back with the link and
// its default route.
#include "ServiceFixture.h"
#include "app/MainWindowControl.h"
#include "app/NetworkReconnect.h"
#include "app/Tfrmmain.h"
#include "lines/LineListView.h"
#include "platform/linux/NetlinkRouteWatcher.h"
#include "platform/linux/ServiceRas.h"
#include "shell/Clock.h"
#include "shell/Decoders.h"
#include "shell/LineCatalogue.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"
#include "vpn/ConnectionControl.h"
#include "vpn/ConnectionSession.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace pxn::test {
namespace {

const QString kLine = QStringLiteral("测试01");
const QString kWaiting = QStringLiteral("正在等待网络");

class NetworkReconnectSystem : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // every pppd the service starts says so in the report; the steps file,
        // once written, decides what the next dials do
        qputenv("PXN_FAKE_PPPD_REPORT", path("pppd-report").toLocal8Bit());
        m_extraArguments << QStringLiteral("--pass-env") << QStringLiteral("PXN_FAKE_PPPD_REPORT");
        stopService();
        startService(QStringLiteral("steps-from:") + path("next-dials") + u'|');
        if (HasFatalFailure())
            return;

        DialServiceInfo info;
        QString why;
        ras = ServiceRas::connect(socket(), &info, &why);
        ASSERT_TRUE(ras) << why.toStdString();
        ASSERT_TRUE(info.allowed);
        watcher = std::make_unique<NetlinkRouteWatcher>();
        ASSERT_TRUE(watcher->error().isEmpty()) << watcher->error().toStdString();
        ASSERT_TRUE(watcher->current().present);

        ClientState& s = t.state;
        s.LoggedIn = true;
        s.LoginUser = QStringLiteral("demo");
        s.LoginPassword = QStringLiteral("demo123");
        s.AutoRedialEnabled = QStringLiteral("2");
        s.AutoRedialSeconds = QStringLiteral("15");
        // an own-account line: the dial asks no back end
        s.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(
            QStringLiteral("[测试区]\n") + kLine + u'=' +
            EncodeShuffled(kServer, t.settings.decoder) + QStringLiteral(",30%,1,1\n")));
        context = std::make_unique<AppContext>(AppContext{
            t.state, t.settings, t.registry, t.http, t.mapper, t.messageBoxes, t.urlOpener,
            t.secrets, clock, *ras, t.icmp, t.userIdentity, t.systemServices, [](int) {
            }});
        window = std::make_unique<Tfrmmain>(*context);
        window->connection().session().open(); // as the start-up does after the login
        window->AreaTxt2->addItems(s.LineCatalogue->areaNames());
        window->AreaTxt2->setCurrentIndex(0);
        window->lineList()->AreaTxt2Change();
        control = std::make_unique<MainWindowControl>(*context);
        reconnect = std::make_unique<NetworkReconnect>(*context, *watcher, *control);
    }
    void TearDown() override
    {
        reconnect.reset();
        control.reset();
        if (window && t.state.Connected)
            window->btn_disconn->click();
        window.reset();
        context.reset();
        ras.reset();
        watcher.reset();
        ServiceFixture::TearDown();
        qunsetenv("PXN_FAKE_PPPD_REPORT");
    }

    // Whether a pppd started since the last call.
    bool pppdStarted() { return QFile::remove(path("pppd-report")); }

    // Milliseconds until the condition held, or -1 when it did not within the limit.
    static qint64 msUntil(const std::function<bool()>& condition, int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        return QTest::qWaitFor(condition, limitMs) ? timer.elapsed() : -1;
    }

    bool phaseIs(const char* phase) const { return control->phase() == QLatin1String(phase); }

    void networkGoes() { ip(QStringLiteral("link set veth0 down")); }
    void networkComesBack()
    {
        ip(QStringLiteral("link set veth0 up"));
        ip(QStringLiteral("route replace default via 192.0.2.254 dev veth0"));
    }

    SystemClock clock;
    TestContext t;
    std::unique_ptr<ServiceRas> ras;
    std::unique_ptr<NetlinkRouteWatcher> watcher;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Tfrmmain> window;
    std::unique_ptr<MainWindowControl> control;
    std::unique_ptr<NetworkReconnect> reconnect;
};

TEST_F(NetworkReconnectSystem, WaitsWithoutDiallingRedialsWhenTheRouteIsBackAndA691EndsIt)
{
    ASSERT_EQ(control->connectLine(kLine), QString());
    ASSERT_GE(msUntil([&] { return phaseIs("connected"); }, 10000), 0)
        << control->phase().toStdString() << " " << window->statuslabel->text().toStdString();
    ASSERT_TRUE(pppdStarted());
    // the tunnel took the default route's place: that is no lost network
    ASSERT_TRUE(tunnelIsDefault()) << routes().toStdString();
    QTest::qWait(NetlinkRouteWatcher::kGoneGraceMs + 500);
    EXPECT_TRUE(phaseIs("connected")) << control->phase().toStdString();
    EXPECT_FALSE(pppdStarted());

    // the link under the tunnel goes: the wait is shown within a second, the link hung up
    networkGoes();
    const qint64 shown = msUntil([&] { return window->statuslabel->text() == kWaiting; }, 3000);
    EXPECT_GE(shown, 0) << window->statuslabel->text().toStdString();
    EXPECT_LT(shown, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !t.state.Connected; }, 3000));
    EXPECT_EQ(control->phase(), QStringLiteral("waiting-for-network"));
    // nothing is dialled while there is no route, not even after the redial interval would have
    // passed had the network not been watched
    QTest::qWait(2000);
    EXPECT_FALSE(pppdStarted());
    EXPECT_EQ(window->statuslabel->text(), kWaiting);

    // back: the same line is dialled again within a second, and comes up
    networkComesBack();
    const qint64 redialled = msUntil([&] { return pppdStarted(); }, 3000);
    EXPECT_GE(redialled, 0);
    EXPECT_LT(redialled, 1000);
    ASSERT_GE(msUntil([&] { return phaseIs("connected"); }, 10000), 0)
        << control->phase().toStdString();
    EXPECT_EQ(window->IPAddrTxt->currentText(), kLine);

    // the next dials are refused with 691: the redial ends there, whatever the network does
    {
        QFile steps(path("next-dials"));
        ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
        steps.write("log:Connect: ppp7 <--> /dev/pts/3|sleep:100"
                    "|log:MS-CHAP-v2 authentication failed: E=691|exit:19");
    }
    networkGoes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phaseIs("waiting-for-network"); }, 3000));
    networkComesBack();
    EXPECT_GE(msUntil([&] { return pppdStarted(); }, 3000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phaseIs("idle"); }, 10000))
        << control->phase().toStdString();
    EXPECT_EQ(control->lastIdleCode(), 691u);
    for (int round = 0; round < 2; ++round) {
        networkGoes();
        QTest::qWait(NetlinkRouteWatcher::kGoneGraceMs + 300);
        networkComesBack();
        QTest::qWait(1500);
        EXPECT_FALSE(pppdStarted()) << "dialled again after the 691, round " << round;
        EXPECT_TRUE(phaseIs("idle")) << control->phase().toStdString();
    }
}

} // namespace
} // namespace pxn::test
