/*
 * Checks how the route list is filled, written to the route table, removed again and cleaned up
 * after a crash, and how the DNS settings follow that list, all on in-memory stores.
 * setglobalroute or loadrouterlist fills routerlist, addroutes turns its entries into rows and
 * keeps a record file, and delroutes takes the listed routes out. removeLeftovers works from the
 * record alone, for a run that never reached its removal. AdapterDnsSettings is handed the same
 * list and sees later changes to it, so the list has to be filled before DNS calls have an effect.
 */
#include "net/SplitRoutes.h"

#include "net/AdapterDnsSettings.h"
#include "net/IpText.h"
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
        // The sole row at the start. Added routes copy its fields, and the list takes its gateway
        // from it.
        ip.routes << fallback;
        ip.arp = {{0x0B, QByteArray::fromHex("0a1b2c3d4e5f"),
                   TextToIp(QStringLiteral("192.168.1.1")), ArpType::Dynamic}};
        t.context.ipHelper = &ip;
        t.context.adapterDns = &dns;
    }

    // An empty gateway text gives an adapter with no gateway at all, not one with an empty entry.
    // The address is added in any case, even an empty one. All adapters share index 1, so tests
    // tell them apart by name, gateway or address.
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

    // Two SplitRoutes objects on this same path stand for two runs of the client, since the file
    // outlives the first. Tests that do not look at the record pass an empty path instead.
    QString recordPath() const { return t.dir.filePath(QStringLiteral("added-routes")); }

    test::TestContext t;
    MemoryIpHelper ip;
    MemoryAdapterDns dns;
};

TEST_F(SplitRoutesTest, GlobalModeAddsOneHostRouteForTheBypassAddress)
{
    SplitRoutes routes(t.context, recordPath());
    // The list has its full length from the start. Unused entries stay empty and are passed over,
    // which is why the next call adds nothing.
    EXPECT_EQ(routes.routerlist.size(), SplitRoutes::kEntries);

    routes.addroutes(); // untouched list: nothing to add
    EXPECT_EQ(ip.routes.size(), 1);

    routes.setglobalroute();
    EXPECT_EQ(routes.routerlist[0].gateway, QStringLiteral("192.168.1.1"));
    routes.addroutes();
    ASSERT_EQ(ip.routes.size(), 2);
    // Copying the whole row shows that next hop, type, protocol and metric are carried over to the
    // new route, while destination and mask are its own.
    RouteRow expected = ip.routes.first(); // the first row is the template
    expected.destination = TextToIp(QStringLiteral("203.0.113.7"));
    expected.mask = 0xffffffff;
    expected.interfaceIndex = 11; // from the gateway's neighbour entry
    EXPECT_EQ(ip.routes.at(1), expected);
    // The record exists while added routes are in place and goes with them, so finding one at a
    // start means that a run ended early.
    EXPECT_TRUE(QFile::exists(recordPath()));

    routes.delroutes();
    EXPECT_EQ(ip.routes.size(), 1);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(SplitRoutesTest, RemovalTakesEveryRouteToAListedDestinationAndMask)
{
    RouteRow older;
    older.destination = TextToIp(QStringLiteral("203.0.113.7"));
    older.mask = 0xffffffff;
    older.nextHop = TextToIp(QStringLiteral("10.0.0.1")); // another gateway, before the client
    older.interfaceIndex = 4;
    RouteRow unrelated;
    unrelated.destination = TextToIp(QStringLiteral("198.51.100.0"));
    unrelated.mask = TextToIp(QStringLiteral("255.255.255.0"));
    ip.routes << older << unrelated;

    SplitRoutes routes(t.context, recordPath());
    routes.setglobalroute();
    routes.addroutes();
    // Four rows: the default route, the two seeded here and the one just added.
    ASSERT_EQ(ip.routes.size(), 4);
    routes.delroutes();
    // Both host routes to the bypass address go, the older one too although its gateway differs:
    // removal compares destination and mask, not the next hop.
    ASSERT_EQ(ip.routes.size(), 2);
    EXPECT_EQ(ip.routes.at(1).destination, unrelated.destination);
}

TEST_F(SplitRoutesTest, RemovalSkipsUnreadableEntriesAndMatchesTheMask)
{
    // the default route and a host route to the bypass address that the list does not hold
    RouteRow byMask;
    // Same destination number as the bypass route but with a 24-bit mask, so a removal that looked
    // at the destination alone would take it as well.
    byMask.destination = TextToIp(QStringLiteral("203.0.113.7"));
    byMask.mask = TextToIp(QStringLiteral("255.255.255.0"));
    ip.routes << byMask;

    SplitRoutes routes(t.context, recordPath());
    routes.setglobalroute();
    routes.addroutes();
    ASSERT_EQ(ip.routes.size(), 3);
    // entries that read as 0.0.0.0: a trailing CR, a stray letter, too few numbers, a
    // number out of range
    const char* const unreadable[] = {"198.51.100.9\r", "198.51.100.x", "198.51.100", "1.2.3.256"};
    // Entry 0 keeps the bypass route, and the four unreadable texts go into entries 1 to 4. They
    // are put in after addroutes, so only the removal meets them. Read as zero with a zero mask,
    // each would match the default route.
    int k = 1;
    for (const char* destination : unreadable)
        routes.routerlist[k++] = {QString::fromLatin1(destination), QStringLiteral("0.0.0.0"),
                                  QStringLiteral("192.168.1.1")};
    routes.delroutes();
    // Of three rows only the added host route goes. The default route and the one with the 24-bit
    // mask remain.
    ASSERT_EQ(ip.routes.size(), 2) << "only the route the list names, mask and all, goes";
    EXPECT_EQ(ip.routes.at(0).destination, 0u) << "the default route stays";
    EXPECT_EQ(ip.routes.at(1).mask, byMask.mask);
}

TEST_F(SplitRoutesTest, GatewayInterfaceFromTheArpListing)
{
    SplitRoutes routes(t.context, {});
    EXPECT_EQ(routes.gatewayInterface(QStringLiteral("192.168.1.1")), 11u);
    // A gateway without a neighbour entry is no error: the search answers with a fixed constant
    // that callers can compare with.
    EXPECT_EQ(routes.gatewayInterface(QStringLiteral("192.168.1.9")),
              SplitRoutes::kUnknownInterface);

    // without a neighbour entry the additions use the unknown interface, and a refusal names
    // the right; the record keeps only what was added
    ip.arp.clear();
    // From here on the store refuses changes. addroutes still has to return normally, with the
    // table left at its single row.
    ip.refuseChanges = QStringLiteral("adding route: needs CAP_NET_ADMIN");
    routes.setglobalroute();
    routes.addroutes();
    EXPECT_EQ(ip.routes.size(), 1);
}

TEST_F(SplitRoutesTest, OverseasModesReadTheRouteCatalogue)
{
    SplitRoutes routes(t.context, {});
    // Fills entry 0 first, so that the check after the next call shows a list being emptied and
    // not one that was empty all along.
    routes.setglobalroute();
    routes.loadrouterlist(QStringLiteral("全局加速"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty()); // the global text empties the list

    routes.RouteCatalogue = LineCatalogue::parse(
        QStringLiteral("[game]\na=10.1.0.0|255.255.0.0\nb=10.2.0.0\nc=10.3.0.0|255.255.0.0|x\n"));
    routes.loadrouterlist(QStringLiteral("game"));
    // An entry's place follows its line in the section: "a" goes to entry 0, "b" has no mask and
    // leaves entry 1 empty, and "c" goes to entry 2 with its third field ignored. Readers of the
    // list must therefore expect gaps.
    EXPECT_EQ(routes.routerlist[0].destionation, QStringLiteral("10.1.0.0"));
    EXPECT_EQ(routes.routerlist[0].mask, QStringLiteral("255.255.0.0"));
    // The catalogue holds no gateways. This one comes from the default route.
    EXPECT_EQ(routes.routerlist[0].gateway, QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(routes.routerlist[1].destionation.isEmpty()); // no mask
    EXPECT_EQ(routes.routerlist[2].destionation, QStringLiteral("10.3.0.0"));

    routes.loadrouterlist(QString()); // an empty mode changes nothing
    EXPECT_EQ(routes.routerlist[0].destionation, QStringLiteral("10.1.0.0"));
    // A mode without a section in the catalogue empties the list, unlike the empty mode above,
    // which leaves it as it was.
    routes.loadrouterlist(QStringLiteral("none"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty());

    t.state.LanguageId = 2;
    // Fills the list again so that the global text in this language has something to empty.
    routes.loadrouterlist(QStringLiteral("game"));
    routes.loadrouterlist(QStringLiteral("global"));
    EXPECT_TRUE(routes.routerlist[0].destionation.isEmpty());
}

TEST_F(SplitRoutesTest, AStartAfterACrashRemovesTheRecordedRoutes)
{
    {
        // The scope ends without delroutes. The destructor does not remove the routes, so both the
        // row and the record file are still there for the next run.
        SplitRoutes crashed(t.context, recordPath());
        crashed.setglobalroute();
        crashed.addroutes();
    } // no removal: the run ended here
    RouteRow byHand = ip.routes.at(1);
    // The added route took metric 100 from the template. With 5, this copy differs in the metric
    // alone, so removal from the record has to compare more than destination and mask, unlike
    // delroutes.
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
    // The wanted adapter comes second, so simply taking the first one would fail the test.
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
    // Found by comparing the gateway of the first route entry with the adapters' gateways.
    EXPECT_EQ(settings.localAdapter(), QStringLiteral("eth0"));
    // Runs before the first write, while the adapter still has its original servers. The later
    // restore depends on what is read here.
    settings.getlocaldns();
    EXPECT_EQ(t.state.LocalDnsServers, QStringLiteral("192.168.1.53"));
    EXPECT_EQ(t.state.LocalDnsKind, QStringLiteral("3"));

    settings.setlocaldns(QStringLiteral("8.8.8.8,8.8.4.4"));
    EXPECT_EQ(t.state.DnsModified, QStringLiteral("2"));
    // The comma-separated text becomes a list in the same order, so the first server stays first.
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).manual,
              (QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")}));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth1")).manual,
              QStringList{QStringLiteral("1.1.1.1")});

    // the restore of a DHCP adapter: back to DHCP
    settings.setlocaldns(QStringLiteral("aa"));
    EXPECT_TRUE(dns.adapters.value(QStringLiteral("eth0")).manual.isEmpty());
    // The DHCP server was there all the time behind the manual list. Emptying that list is enough
    // to bring it back.
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).dhcp,
              QStringList{QStringLiteral("192.168.1.53")});

    // a failed write reaches the caller
    dns.refuseChanges = QStringLiteral("needs CAP_NET_ADMIN");
    // A refused DNS write throws, whereas a refused route addition returns normally, so callers of
    // setlocaldns have to be ready for the exception.
    EXPECT_THROW(settings.setlocaldns(QStringLiteral("9.9.9.9")), std::runtime_error);

    // no adapter found: nothing written, still marked
    t.state.DnsModified.clear();
    ip.adapterList = {other};
    settings.setlocaldns(QStringLiteral("9.9.9.9"));
    // The mark was cleared before this call, so the value cannot be left over from the earlier
    // write.
    EXPECT_EQ(t.state.DnsModified, QStringLiteral("2"));
}

TEST_F(SplitRoutesTest, WithoutAGatewayTheLocalAdapterSearchFindsNothing)
{
    // the route table could not be read: the first entry has no gateway
    ip.routes.clear();
    // The loopback adapter has no gateway and comes first. A search that took a missing gateway as
    // equal to the empty one in the list would pick it and overwrite its server.
    ip.adapterList = {adapter("lo", "", "127.0.0.1"),
                      adapter("eth0", "192.168.1.1", "192.168.1.20")};
    dns.adapters[QStringLiteral("lo")].manual = {QStringLiteral("127.0.0.53")};
    SplitRoutes routes(t.context, {});
    routes.setglobalroute();
    // The rest of the test means something only with an empty gateway, so it stops here otherwise.
    ASSERT_TRUE(routes.routerlist[0].gateway.isEmpty());
    AdapterDnsSettings settings(t.context, routes.routerlist);
    EXPECT_TRUE(settings.localAdapter().isEmpty());
    settings.getlocaldns();
    EXPECT_TRUE(t.state.LocalDnsKind.isEmpty());
    settings.setlocaldns(QStringLiteral("8.8.8.8"));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("lo")).manual,
              QStringList{QStringLiteral("127.0.0.53")});
}

// The tunnel's client address as the dialer gives it, on a link that is up.
RasHandle dialedLink(test::TestContext& t, const QString& entry, const QString& clientAddress)
{
    // The script has to be in place before the dial, which takes the client address and the
    // duration from it.
    SimRasScript script;
    script.defaults.clientAddress = clientAddress;
    script.defaults.dialMs = 100;
    t.ras.setScript(script);
    RasHandle handle = 0;
    // EXPECT is used here because the ASSERT macros return without a value, which a function with
    // a result does not allow.
    EXPECT_EQ(t.ras.setEntryProperties(RasPhonebook::CurrentUser, entry, {}), 0u);
    EXPECT_EQ(
        t.ras.dial(
            RasPhonebook::CurrentUser, entry, {}, [](RasHandle, quint16, quint32) {}, &handle),
        0u);
    // Passes exactly the scripted 100 ms of dialling on the simulated clock, so the link is up
    // when the handle is returned.
    t.simClock->advance(100);
    return handle;
}

TEST_F(SplitRoutesTest, VpnAdapterIsTheFirstWhoseFirstAddressHoldsTheClientAddress)
{
    struct Case
    {
        const char* name;
        const char* client; // empty: no link up
        QList<AdapterInfo> adapters;
        // An empty name means that no adapter may be found.
        const char* found;
    };
    // The client address is this adapter's second one, which the search must not look at.
    AdapterInfo twoAddresses = adapter("ppp1", "", "172.16.0.1");
    twoAddresses.addresses << QStringLiteral("10.8.0.5");
    twoAddresses.masks << QStringLiteral("255.255.255.255");
    const AdapterInfo lan = adapter("eth0", "192.168.1.1", "192.168.1.20");
    // In the second case the longer address has one extra digit at each end and so contains the
    // client address. It wins by coming first in the list, which shows that the match is by
    // containment and the order decides.
    const Case cases[] = {
        {"the tunnel's adapter", "10.8.0.5", {lan, adapter("ppp0", "", "10.8.0.5")}, "ppp0"},
        {"a longer address holding it comes first",
         "10.8.0.5",
         {adapter("ppp9", "", "110.8.0.55"), adapter("ppp0", "", "10.8.0.5")},
         "ppp9"},
        {"letter case ignored", "fd00::a", {lan, adapter("tun0", "", "FD00::A")}, "tun0"},
        {"only first addresses count", "10.8.0.5", {lan, twoAddresses}, ""},
        {"no adapter holds it", "10.8.0.5", {lan}, ""},
        {"no link up", "", {lan, adapter("ppp0", "", "")}, ""},
    };
    SplitRoutes routes(t.context, {});
    routes.setglobalroute();
    AdapterDnsSettings settings(t.context, routes.routerlist);
    int dials = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings object is built once for all cases, so the search has to read the adapters
        // and the link afresh on each call.
        ip.adapterList = c.adapters;
        // Counting the dials gives each link its own phonebook entry: vpn1, vpn2 and so on. A case
        // without a client address gets handle 0 and dials nothing.
        t.state.RasConnHandle =
            *c.client ? dialedLink(t, QStringLiteral("vpn%1").arg(++dials), QLatin1String(c.client))
                      : 0;
        EXPECT_EQ(settings.vpnAdapter(), QLatin1String(c.found));
    }

    // the servers go to the adapter found, and to no other
    ip.adapterList = cases[0].adapters;
    // The last case left the handle at 0. Without a new link no VPN adapter would be found to
    // write to.
    t.state.RasConnHandle = dialedLink(t, QStringLiteral("vpn-last"), QStringLiteral("10.8.0.5"));
    settings.setvpndns(QStringLiteral("8.8.8.8,8.8.4.4"));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("ppp0")).manual,
              (QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")}));
    EXPECT_TRUE(dns.adapters.value(QStringLiteral("eth0")).manual.isEmpty());
}

} // namespace
} // namespace pxn
