// The default route as the watcher reads it from the IP Helper's tables:
// scripted tables for the changes, the system's for what Wine has.

#include "platform/windows/WinRouteWatch.h"

#include "platform/memory/MemoryIpHelper.h"
#include "platform/windows/WinIpHelper.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// Drives WinRouteWatch over scripted route and adapter tables, then over the system's own. The
// fixture gives the watch a MemoryIpHelper but keeps a plain pointer to it, so a test edits the
// tables in place, calls recheck, lets the event loop run for a while, and then looks at current
// and at the changes signalled. The last test reads the same system tables through WinIpHelper and
// works out for itself which adapters could carry the default route.
quint32 ipv4(const char* dotted)
{
    IN_ADDR parsed{};
    inet_pton(AF_INET, dotted, &parsed);
    return parsed.S_un.S_addr;
}

// The defaults describe an adapter that is up; the fixture passes status 2 for the unplugged one.
AdapterInfo adapter(quint32 index, const QString& name, quint32 type = 6, quint32 oper = 1)
{
    AdapterInfo info;
    info.index = index;
    info.friendlyName = name;
    info.type = type;
    info.operStatus = oper;
    return info;
}

RouteRow defaultRoute(quint32 index, const char* gateway, quint32 metric)
{
    RouteRow row;
    row.interfaceIndex = index;
    row.nextHop = ipv4(gateway);
    row.metric1 = metric;
    row.type = RouteType::Indirect;
    return row;
}

// Keeps processing events while it waits, since a plain sleep would hold back timers and queued
// signals of this thread.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class WinRouteWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pointer is taken before ownership moves to the watch, so it is valid only while the
        // watch lives. The tables are filled first because a test may ask for current without a
        // recheck.
        auto owned = std::make_unique<MemoryIpHelper>();
        tables = owned.get();
        tables->adapterList = {adapter(4, u"Ethernet"_s), adapter(5, u"Wi-Fi"_s),
                               adapter(9, u"pxn VPN"_s, 23), adapter(6, u"Unplugged"_s, 6, 2)};
        tables->routes = {defaultRoute(4, "192.0.2.1", 25)};
        watch = std::make_unique<WinRouteWatch>(std::move(owned));
    }

    MemoryIpHelper* tables = nullptr;
    std::unique_ptr<WinRouteWatch> watch;
};

TEST_F(WinRouteWatchTest, TheLowestMetricOnAnAdapterThatIsUpAndNotTheVpnsWins)
{
    DefaultRoute now = watch->current();
    EXPECT_TRUE(now.present);
    EXPECT_EQ(now.interfaceIndex, 4);
    EXPECT_EQ(now.interfaceName, u"Ethernet"_s);
    EXPECT_EQ(now.gateway, u"192.0.2.1"_s);

    QList<NetworkChange> changed;
    QObject::connect(watch.get(), &NetworkWatch::changed,
                     [&](NetworkChange change, const DefaultRoute&) { changed.append(change); });
    // the VPN's link and an unplugged adapter never count, however low their metric
    tables->routes += {defaultRoute(9, "10.8.0.1", 1), defaultRoute(6, "192.0.2.9", 1)};
    watch->recheck();
    settle(200);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(watch->current().interfaceIndex, 4);

    // Metric 10 beats Ethernet's 25, while the two rows with metric 1 are still in the table and
    // still must not win.
    tables->routes += defaultRoute(5, "198.51.100.1", 10);
    watch->recheck();
    settle(200);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), NetworkChange::Moved);
    EXPECT_EQ(watch->current().interfaceName, u"Wi-Fi"_s);
}

TEST_F(WinRouteWatchTest, ARouteGoneForAMomentIsNoChangeButOneThatStaysGoneIs)
{
    QList<NetworkChange> changed;
    QObject::connect(watch.get(), &NetworkWatch::changed,
                     [&](NetworkChange change, const DefaultRoute&) { changed.append(change); });
    // A copy, because the live list is cleared twice and restored from it each time.
    const QList<RouteRow> before = tables->routes;
    tables->routes.clear();
    watch->recheck();
    // Long enough for the empty table to be noticed, but it has to stay shorter than kGoneGraceMs,
    // or the gap would rightly count as gone.
    settle(WinRouteWatch::kSettleMs + 50);
    tables->routes = before;
    watch->recheck();
    // Waits out the whole grace time after the route's return, so that a Gone still pending from
    // the gap would show up here.
    settle(WinRouteWatch::kGoneGraceMs + 200);
    EXPECT_EQ(changed.count(), 0);

    tables->routes.clear();
    watch->recheck();
    settle(WinRouteWatch::kGoneGraceMs + 300);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), NetworkChange::Gone);
    EXPECT_FALSE(watch->current().present);

    tables->routes = before;
    watch->recheck();
    settle(200);
    // The same route returning after a reported loss is Back, not Moved.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1), NetworkChange::Back);

    // a table that cannot be read changes nothing
    tables->refuseReads = u"no tables"_s;
    watch->recheck();
    // Waiting past the grace time would expose a failed read mistaken for an empty table, which
    // would end in Gone.
    settle(WinRouteWatch::kGoneGraceMs + 200);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(watch->current().present);
}

TEST(WinRouteWatch, TheSystemsTablesGiveTheRouteOfAnAdapterThatIsUp)
{
    const WinRouteWatch watch;
    WinIpHelper helper;
    QList<RouteRow> routes;
    QList<AdapterInfo> adapters;
    ASSERT_TRUE(helper.routeTable(&routes, nullptr));
    ASSERT_TRUE(helper.adapters(&adapters, nullptr));
    // Several adapters may have a default route. The list is not ranked by metric, so the test
    // asks only that the watch's choice is among them; a machine without such a route passes when
    // the watch reports none.
    QList<int> upWithDefault;
    for (const RouteRow& row : routes) {
        for (const AdapterInfo& a : adapters) {
            if (row.destination == 0 && row.mask == 0 && a.index == row.interfaceIndex &&
                a.operStatus == 1)
                upWithDefault.append(int(a.index));
        }
    }
    EXPECT_EQ(watch.current().present, !upWithDefault.isEmpty());
    if (watch.current().present) {
        EXPECT_TRUE(upWithDefault.contains(watch.current().interfaceIndex));
        EXPECT_FALSE(watch.current().interfaceName.isEmpty());
    }
}

} // namespace
} // namespace pxn
