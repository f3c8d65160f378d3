// The IP Helper's tables as the system lists them; route changes through the
// seam, since Wine reports success for routes it never makes.

#include "platform/windows/WinIpHelper.h"

#include "WinTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// The listing test reads the machine's live tables, so it asserts only what holds on any machine:
// the sort order, matching list lengths and a loopback adapter. The route test changes nothing in
// the system. It gives the helper two functions, one for creating and one for deleting, that
// record the row they receive and return a result the test chooses.
TEST(WinIpHelper, ListsRoutesInOrderNeighboursAndTheLoopbackAdapter)
{
    WinIpHelper helper;
    QString why;
    QList<RouteRow> routes;
    ASSERT_TRUE(helper.routeTable(&routes, &why)) << why.toStdString();
    for (qsizetype i = 1; i < routes.size(); ++i)
        EXPECT_LE(ntohl(routes[i - 1].destination), ntohl(routes[i].destination));

    QList<ArpRow> neighbours;
    // Only success is required, as the neighbour table may be empty.
    EXPECT_TRUE(helper.arpTable(&neighbours, &why)) << why.toStdString();

    QList<AdapterInfo> adapters;
    ASSERT_TRUE(helper.adapters(&adapters, &why)) << why.toStdString();
    bool loopback = false;
    for (const AdapterInfo& adapter : adapters) {
        // The two lists run in parallel: the position of an address gives the position of its
        // mask, which the lookup below relies on.
        EXPECT_EQ(adapter.addresses.size(), adapter.masks.size()) << adapter.name.toStdString();
        if (adapter.addresses.contains(u"127.0.0.1"_s)) {
            loopback = true;
            EXPECT_EQ(adapter.masks.at(adapter.addresses.indexOf(u"127.0.0.1"_s)), u"255.0.0.0"_s);
            EXPECT_NE(adapter.index, 0u);
        }
    }
    EXPECT_TRUE(loopback);
}

TEST(WinIpHelper, RouteChangesHandTheSystemTheNamedRoute)
{
    QList<MIB_IPFORWARDROW> created;
    QList<MIB_IPFORWARDROW> removed;
    // Captured by reference, so changing it later decides what the next call gets back.
    unsigned long answer = NO_ERROR;
    WinIpHelper helper({[&](void* row) {
                            // Copied, because the pointer is only good for the duration of the
                            // call.
                            created.append(*static_cast<MIB_IPFORWARDROW*>(row));
                            return answer;
                        },
                        [&](void* row) {
                            removed.append(*static_cast<MIB_IPFORWARDROW*>(row));
                            return answer;
                        }});
    RouteRow route;
    route.destination = test::ipv4Address("10.8.0.0");
    route.mask = test::ipv4Address("255.255.0.0");
    route.nextHop = test::ipv4Address("192.168.7.1");
    route.interfaceIndex = 12;
    route.metric1 = 5;
    route.age = 99; // not the caller's to set
    QString why;
    ASSERT_TRUE(helper.createRoute(route, &why)) << why.toStdString();
    ASSERT_EQ(created.size(), 1);
    const MIB_IPFORWARDROW& row = created.first();
    // The addresses are handed over in the byte order they came in.
    EXPECT_EQ(row.dwForwardDest, route.destination);
    EXPECT_EQ(row.dwForwardMask, route.mask);
    EXPECT_EQ(row.dwForwardNextHop, route.nextHop);
    EXPECT_EQ(row.dwForwardIfIndex, 12u);
    EXPECT_EQ(row.dwForwardMetric1, 5u);
    // The type is derived from the next hop: a gateway makes the route Indirect, while a next hop
    // of 0, as in the deletion below, makes it Direct.
    EXPECT_EQ(row.dwForwardType, RouteType::Indirect);
    EXPECT_EQ(row.dwForwardProto, RouteProtocol::NetManagement);
    // The 99 set above must not get through.
    EXPECT_EQ(row.dwForwardAge, 0u);

    RouteRow onLink = route;
    onLink.nextHop = 0;
    ASSERT_TRUE(helper.deleteRoute(onLink, &why));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().dwForwardType, RouteType::Direct);

    // Access denied is error 5, hence the "(5)" expected in the message, next to the destination
    // in dotted form.
    answer = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(helper.createRoute(route, &why));
    EXPECT_TRUE(why.contains(u"10.8.0.0"_s)) << why.toStdString();
    EXPECT_TRUE(why.contains(u"(5)"_s)) << why.toStdString();
}

} // namespace
} // namespace pxn
