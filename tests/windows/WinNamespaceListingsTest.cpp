// The IP Helper's listings of a network the test made: run by
// namespace-listings.sh inside a network namespace of its own (with a Wine
// prefix of its own, whose network service lives in that namespace), which
// sets up the link, route and neighbour below. Elsewhere it skips.

#include "WinTestSupport.h"
#include "platform/windows/WinIpHelper.h"
#include "platform/windows/WinRouteWatch.h"

#include <QtGlobal>
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

class WinNamespaceListings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("PXN_WINE_NAMESPACE"))
            GTEST_SKIP() << "runs inside the network namespace of namespace-listings.sh";
        QString why;
        ASSERT_TRUE(helper.adapters(&adapters, &why)) << why.toStdString();
        for (const AdapterInfo& adapter : adapters) {
            if (adapter.addresses.contains(u"10.77.0.2"_s))
                lan = adapter;
        }
        ASSERT_NE(lan.index, 0u) << "the namespace's link is not listed";
    }

    WinIpHelper helper;
    QList<AdapterInfo> adapters;
    AdapterInfo lan;
};

TEST_F(WinNamespaceListings, TheLinkItsRoutesAndItsNeighbourAreListed)
{
    EXPECT_EQ(lan.masks.value(lan.addresses.indexOf(u"10.77.0.2"_s)), u"255.255.255.0"_s);
    EXPECT_EQ(lan.macAddress, u"02-00-00-77-00-02"_s);
    EXPECT_EQ(lan.operStatus, 1u);
    // the namespace's links only: no address of the machine outside it
    for (const AdapterInfo& adapter : adapters) {
        for (const QString& a : adapter.addresses)
            EXPECT_TRUE(a == u"127.0.0.1"_s || a == u"10.77.0.2"_s) << a.toStdString();
    }

    QList<RouteRow> routes;
    QString why;
    ASSERT_TRUE(helper.routeTable(&routes, &why)) << why.toStdString();
    const auto find = [&](const char* destination, const char* mask) {
        for (const RouteRow& row : routes) {
            if (row.destination == test::ipv4Address(destination) &&
                row.mask == test::ipv4Address(mask))
                return row;
        }
        return RouteRow{};
    };
    const RouteRow fallback = find("0.0.0.0", "0.0.0.0");
    EXPECT_EQ(fallback.nextHop, test::ipv4Address("10.77.0.1"));
    EXPECT_EQ(fallback.interfaceIndex, lan.index);
    EXPECT_EQ(fallback.type, RouteType::Indirect);
    const RouteRow split = find("10.99.0.0", "255.255.0.0");
    EXPECT_EQ(split.nextHop, test::ipv4Address("10.77.0.1"));
    EXPECT_EQ(split.interfaceIndex, lan.index);
    EXPECT_EQ(routes.first().destination, 0u) << "the default route comes first";

    QList<ArpRow> neighbours;
    ASSERT_TRUE(helper.arpTable(&neighbours, &why)) << why.toStdString();
    bool found = false;
    for (const ArpRow& row : neighbours) {
        if (row.address == test::ipv4Address("10.77.0.1")) {
            found = true;
            EXPECT_EQ(row.interfaceIndex, lan.index);
            EXPECT_EQ(row.physicalAddress, QByteArray::fromHex("020000770001"));
        }
    }
    EXPECT_TRUE(found) << "the neighbour 10.77.0.1 is not listed";
}

TEST_F(WinNamespaceListings, TheRouteWatchFollowsTheDefaultRoutesLink)
{
    const WinRouteWatch watch;
    EXPECT_TRUE(watch.current().present);
    EXPECT_EQ(watch.current().interfaceIndex, int(lan.index));
    EXPECT_EQ(watch.current().gateway, u"10.77.0.1"_s);
}

} // namespace
} // namespace pxn
