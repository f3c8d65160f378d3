// The default-route watcher in a network namespace of the test's own: the
// route removed, restored, moved to another link, and changes that are none.
#include "platform/linux/NetlinkRouteWatcher.h"
#include "support/RouteNamespace.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace pxn;
using namespace pxn::test;

namespace {

class RouteWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ns.available())
            GTEST_SKIP() << ns.unavailableReason().toStdString();
        std::optional<NetlinkRouteWatcher::Sockets> sockets;
        QString why;
        ASSERT_TRUE(ns.runInside([&] { sockets = NetlinkRouteWatcher::openSockets(&why); }));
        ASSERT_TRUE(sockets) << why.toStdString();
        watcher = std::make_unique<NetlinkRouteWatcher>(*sockets);
        QObject::connect(watcher.get(), &NetworkWatch::changed,
                         [this](NetworkChange change, const DefaultRoute& now) {
                             seen.append({change, now});
                         });
    }

    void ip(const char* words)
    {
        const QString error = ns.ip(QString::fromLatin1(words).split(u' '));
        ASSERT_TRUE(error.isEmpty()) << words << ": " << error.toStdString();
    }

    // The next change, within a second, and how long it took.
    std::pair<NetworkChange, qint64> nextChange()
    {
        QElapsedTimer timer;
        timer.start();
        const qsizetype before = consumed;
        if (!QTest::qWaitFor([&] { return seen.size() > before; }, 1000))
            return {NetworkChange::None, timer.elapsed()};
        return {seen.at(consumed++).first, timer.elapsed()};
    }

    // Nothing is told for a while (longer than the watcher's grace).
    bool quiet()
    {
        QTest::qWait(NetlinkRouteWatcher::kGoneGraceMs + 400);
        return seen.size() == consumed;
    }

    RouteNamespace ns;
    std::unique_ptr<NetlinkRouteWatcher> watcher;
    QList<std::pair<NetworkChange, DefaultRoute>> seen;
    qsizetype consumed = 0;
};

TEST_F(RouteWatcher, RouteGoneBackAndMovedWithinASecond)
{
    const DefaultRoute start = watcher->current();
    ASSERT_TRUE(start.present);
    EXPECT_EQ(start.interfaceName, RouteNamespace::kLink);
    EXPECT_EQ(start.gateway, RouteNamespace::kGateway);

    ip("route del default");
    auto [gone, goneMs] = nextChange();
    EXPECT_EQ(gone, NetworkChange::Gone);
    EXPECT_LT(goneMs, 1000);
    EXPECT_FALSE(watcher->current().present);

    ip("route add default via 10.215.0.254");
    auto [back, backMs] = nextChange();
    EXPECT_EQ(back, NetworkChange::Back);
    EXPECT_LT(backMs, 1000);
    EXPECT_EQ(watcher->current(), start);

    // another link with a default route of a lower metric: the traffic moves there
    ip("link add pxw0 type veth peer name pxw1");
    ip("link set pxw1 up");
    ip("link set pxw0 up");
    ip("addr add 10.216.0.1/24 dev pxw0");
    EXPECT_TRUE(quiet()) << "a new link without a default route is no change";
    ip("route replace default via 10.216.0.254 dev pxw0");
    EXPECT_EQ(nextChange().first, NetworkChange::Moved);
    EXPECT_EQ(watcher->current().interfaceName, QStringLiteral("pxw0"));
    // its link goes down: back to the first link
    ip("link set pxw0 down");
    ip("route add default via 10.215.0.254");
    const NetworkChange afterDown = nextChange().first;
    EXPECT_TRUE(afterDown == NetworkChange::Moved) << networkChangeName(afterDown);
    EXPECT_EQ(watcher->current(), start);
}

TEST_F(RouteWatcher, RoamsAndOtherTablesAreNoChange)
{
    const DefaultRoute start = watcher->current();
    ASSERT_TRUE(start.present);
    // a new address, an IPv6 address and route beside, another table: all the same network
    ip("addr add 10.215.0.7/24 dev pxr0");
    ip("-6 addr add fd15::1/64 dev pxr0 nodad");
    ip("-6 route add default via fd15::fe dev pxr0 metric 2048");
    ip("route add default via 10.215.0.254 table 100");
    // the route removed and put back at once, as a roam's reconfiguration does
    ip("route del default via 10.215.0.254 table main");
    ip("route add default via 10.215.0.254");
    EXPECT_TRUE(quiet()) << networkChangeName(seen.last().first);
    EXPECT_EQ(watcher->current(), start);

    // with the IPv4 route gone, the IPv6 one carries the traffic on the same link
    ip("route del default via 10.215.0.254 table main");
    EXPECT_EQ(nextChange().first, NetworkChange::Moved);
    EXPECT_EQ(watcher->current().gateway, QStringLiteral("fd15::fe"));
    ip("-6 route del default via fd15::fe dev pxr0");
    EXPECT_EQ(nextChange().first, NetworkChange::Gone);
}

// pppd's replacedefaultroute: the tunnel takes the default route, the route to
// its server stays on the machine's link through the old gateway.
TEST_F(RouteWatcher, ATunnelInTheDefaultRoutesPlaceIsNoChangeItsWayOutGoingIsALoss)
{
    const DefaultRoute start = watcher->current();
    ASSERT_TRUE(start.present);
    // a veth link in the place of pppd's ppp link (dummy links need a module)
    ip("link add ppp9 type veth peer name pxp9");
    ip("link set pxp9 up");
    ip("link set ppp9 up");
    ip("route add 198.51.100.7/32 via 10.215.0.254 dev pxr0");
    ip("route replace default dev ppp9");
    EXPECT_TRUE(quiet()) << networkChangeName(seen.last().first);
    EXPECT_EQ(watcher->current(), start);

    // the link under the tunnel goes down and takes the server's route along
    ip("link set pxr0 down");
    EXPECT_EQ(nextChange().first, NetworkChange::Gone);
    EXPECT_FALSE(watcher->current().present);
    ip("link set pxr0 up");
    ip("route add 198.51.100.7/32 via 10.215.0.254 dev pxr0");
    EXPECT_EQ(nextChange().first, NetworkChange::Back);
    EXPECT_EQ(watcher->current(), start);

    // a gateway route alone, without the tunnel in the default route's place, is no way out
    ip("route del default dev ppp9");
    EXPECT_EQ(nextChange().first, NetworkChange::Gone);
}

TEST(NetworkChangeRule, IdentityIsTheLinkAndTheGateway)
{
    const DefaultRoute a{true, 2, QStringLiteral("wlan0"), QStringLiteral("192.168.1.1")};
    DefaultRoute renamed = a;
    renamed.interfaceName = QStringLiteral("wlp2s0");
    DefaultRoute otherGateway = a;
    otherGateway.gateway = QStringLiteral("192.168.8.1");
    const DefaultRoute otherLink{true, 3, QStringLiteral("eth0"), QStringLiteral("192.168.1.1")};
    const struct
    {
        DefaultRoute before, after;
        NetworkChange change;
    } cases[] = {
        {{}, {}, NetworkChange::None},        {a, a, NetworkChange::None},
        {a, renamed, NetworkChange::None},    {a, {}, NetworkChange::Gone},
        {{}, a, NetworkChange::Back},         {a, otherGateway, NetworkChange::Moved},
        {a, otherLink, NetworkChange::Moved},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyNetworkChange(c.before, c.after), c.change)
            << networkChangeName(c.change);
}

} // namespace
