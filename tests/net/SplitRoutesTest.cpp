#include "net/AdapterDnsSettings.h"
#include "net/IpText.h"
#include "net/SplitRoutes.h"
#include "platform/memory/MemoryAdapterDns.h"
#include "platform/memory/MemoryIpHelper.h"
#include "support/TestContext.h"

#include <QFile>
#include <gtest/gtest.h>

namespace pxn {
namespace {

// A machine with a LAN adapter behind 192.168.1.1 (neighbour on interface
// 0x0B) and a VPN adapter, in memory.
class SplitRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.state.BypassRouteAddress = QStringLiteral("203.0.113.7");
        RouteRow fallback;
        fallback.nextHop = TextToIp(QStringLiteral("192.168.1.1"));
        fallback.interfaceIndex = 11;
        fallback.type = RouteType::Indirect;
        fallback.protocol = RouteProtocol::NetManagement;
        fallback.metric1 = 100;
        ip.routes << fallback;
        ip.arp = {{0x0B, QByteArray::fromHex("0a1b2c3d4e5f"), TextToIp(QStringLiteral("192.168.1.1")),
                   ArpType::Dynamic}};
        t.context.ipHelper = &ip;
        t.context.adapterDns = &dns;
    }

    AdapterInfo adapter(const char* name, const char* gateway, const char* address)
    {
        AdapterInfo a;
        a.name = QString::fromLatin1(name);
        a.index = 1;
        a.type = 6;
        if (*gateway)
            a.gateways << QString::fromLatin1(gateway);
        a.addresses << QString::fromLatin1(address);
        a.masks << QStringLiteral("255.255.255.0");
        return a;
    }

    QString recordPath() const { return t.dir.filePath(QStringLiteral("added-routes")); }

    test::TestContext t;
    MemoryIpHelper ip;
    MemoryAdapterDns dns;
};

TEST_F(SplitRoutesTest, GlobalModeAddsOneHostRouteForTheBypassAddress)
{
    SplitRoutes routes(t.context, recordPath());
    EXPECT_EQ(routes.routerlist.size(), SplitRoutes::kEntries);

    routes.addroutes(); // untouched list: nothing to add
    EXPECT_EQ(ip.routes.size(), 1);

    routes.setglobalroute();
    EXPECT_EQ(routes.routerlist[0].gateway, QStringLiteral("192.168.1.1"));
    routes.addroutes();
    ASSERT_EQ(ip.routes.size(), 2);
    RouteRow expected = ip.routes.first(); // the first row is the template
    expected.destination = TextToIp(QStringLiteral("203.0.113.7"));
    expected.mask = 0xffffffff;
    expected.interfaceIndex = 11; // from the gateway's neighbour entry
    EXPECT_EQ(ip.routes.at(1), expected);
    EXPECT_TRUE(QFile::exists(recordPath()));

    routes.delroutes();
    EXPECT_EQ(ip.routes.size(), 1);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(SplitRoutesTest, RemovalTakesEveryRouteToAListedDestination)
{
    RouteRow older;
    older.destination = TextToIp(QStringLiteral("203.0.113.7"));
    older.mask = TextToIp(QStringLiteral("255.255.255.0")); // another mask, before the client
    older.interfaceIndex = 4;
    RouteRow unrelated;
    unrelated.destination = TextToIp(QStringLiteral("198.51.100.0"));
    unrelated.mask = older.mask;
    ip.routes << older << unrelated;

    SplitRoutes routes(t.context, recordPath());
    routes.setglobalroute();
    routes.addroutes();
    ASSERT_EQ(ip.routes.size(), 4);
    routes.delroutes();
    ASSERT_EQ(ip.routes.size(), 2);
    EXPECT_EQ(ip.routes.at(1).destination, unrelated.destination);
}

TEST_F(SplitRoutesTest, GatewayInterfaceFromTheArpListing)
{
    SplitRoutes routes(t.context, {});
    EXPECT_EQ(routes.gatewayInterface(QStringLiteral("192.168.1.1")), 11u);
    EXPECT_EQ(routes.gatewayInterface(QStringLiteral("192.168.1.9")), SplitRoutes::kUnknownInterface);

    // without a neighbour entry the additions use the unknown interface, and a refusal names
    // the right; the record keeps only what was added
    ip.arp.clear();
    ip.refuseChanges = QStringLiteral("adding route: needs CAP_NET_ADMIN");
    routes.setglobalroute();
    routes.addroutes();
    EXPECT_EQ(ip.routes.size(), 1);
}

TEST_F(SplitRoutesTest, OverseasModesReadTheRouteCatalogue)
{
    SplitRoutes routes(t.context, {});
    routes.setglobalroute();
    routes.loadrouterlist(QStringLiteral("全局加速"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty()); // the global text empties the list

    routes.RouteCatalogue = LineCatalogue::parse(QStringLiteral(
        "[game]\na=10.1.0.0|255.255.0.0\nb=10.2.0.0\nc=10.3.0.0|255.255.0.0|x\n"));
    routes.loadrouterlist(QStringLiteral("game"));
    EXPECT_EQ(routes.routerlist[0].destionation, QStringLiteral("10.1.0.0"));
    EXPECT_EQ(routes.routerlist[0].mask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(routes.routerlist[0].gateway, QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(routes.routerlist[1].destionation.isEmpty()); // no mask
    EXPECT_EQ(routes.routerlist[2].destionation, QStringLiteral("10.3.0.0"));

    routes.loadrouterlist(QString()); // an empty mode changes nothing
    EXPECT_EQ(routes.routerlist[0].destionation, QStringLiteral("10.1.0.0"));
    routes.loadrouterlist(QStringLiteral("none"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty());

    t.state.LanguageId = 2;
    routes.loadrouterlist(QStringLiteral("game"));
    routes.loadrouterlist(QStringLiteral("global"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty());
}

TEST_F(SplitRoutesTest, AStartAfterACrashRemovesTheRecordedRoutes)
{
    {
        SplitRoutes crashed(t.context, recordPath());
        crashed.setglobalroute();
        crashed.addroutes();
    } // no removal: the run ended here
    RouteRow byHand = ip.routes.at(1);
    byHand.metric1 = 5; // same destination, not the client's
    ip.routes << byHand;

    SplitRoutes next(t.context, recordPath());
    next.removeLeftovers();
    ASSERT_EQ(ip.routes.size(), 2);
    EXPECT_EQ(ip.routes.at(1).metric1, 5u);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(SplitRoutesTest, DnsFollowsTheFirstRouteEntry)
{
    AdapterInfo lan = adapter("eth0", "192.168.1.1", "192.168.1.20");
    AdapterInfo other = adapter("eth1", "192.168.9.1", "192.168.9.20");
    other.gateways.prepend(QStringLiteral("10.9.9.9")); // its first gateway is another
    ip.adapterList = {other, lan};
    dns.adapters[QStringLiteral("eth0")].dhcp = {QStringLiteral("192.168.1.53")};
    dns.adapters[QStringLiteral("eth1")].manual = {QStringLiteral("1.1.1.1")};

    SplitRoutes routes(t.context, {});
    AdapterDnsSettings settings(t.context, routes.routerlist);

    // the empty list: nothing read, nothing written, nothing marked
    settings.getlocaldns();
    settings.setlocaldns(QStringLiteral("8.8.8.8,8.8.4.4"));
    EXPECT_TRUE(t.state.LocalDnsKind.isEmpty());
    EXPECT_TRUE(t.state.DnsModified.isEmpty());

    routes.setglobalroute();
    EXPECT_EQ(settings.localAdapter(), QStringLiteral("eth0"));
    settings.getlocaldns();
    EXPECT_EQ(t.state.LocalDnsServers, QStringLiteral("192.168.1.53"));
    EXPECT_EQ(t.state.LocalDnsKind, QStringLiteral("3"));

    settings.setlocaldns(QStringLiteral("8.8.8.8,8.8.4.4"));
    EXPECT_EQ(t.state.DnsModified, QStringLiteral("2"));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).manual,
              (QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")}));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth1")).manual,
              QStringList{QStringLiteral("1.1.1.1")});

    // the restore of a DHCP adapter: back to DHCP
    settings.setlocaldns(QStringLiteral("aa"));
    EXPECT_TRUE(dns.adapters.value(QStringLiteral("eth0")).manual.isEmpty());
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).dhcp,
              QStringList{QStringLiteral("192.168.1.53")});

    // a failed write reaches the caller
    dns.refuseChanges = QStringLiteral("needs CAP_NET_ADMIN");
    EXPECT_THROW(settings.setlocaldns(QStringLiteral("9.9.9.9")), std::runtime_error);

    // no adapter found: nothing written, still marked
    t.state.DnsModified.clear();
    ip.adapterList = {other};
    settings.setlocaldns(QStringLiteral("9.9.9.9"));
    EXPECT_EQ(t.state.DnsModified, QStringLiteral("2"));
}

} // namespace
} // namespace pxn
