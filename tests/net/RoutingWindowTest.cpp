/*
 * Works the main window's route buttons, mode selectors and close handling with an in-memory route
 * table and DNS store in place of the system's. SetUp seeds one default route with its neighbour
 * entry and adapter, then builds the window from the finished context. The tests act mostly
 * through widgets and read the effect from the two stores: one row means the seeded route alone,
 * two mean that the bypass route was added.
 */
#include "app/Tfrmmain.h"
#include "net/IpText.h"
#include "net/RoutingControl.h"
#include "platform/memory/MemoryAdapterDns.h"
#include "platform/memory/MemoryIpHelper.h"
#include "shell/DnsOperations.h"
#include "support/TestContext.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace pxn {
namespace {

// The main window's route tools, mode selectors and close on memory backends.
class RoutingWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Destination and mask keep their defaults, which makes this the default route.
        RouteRow fallback;
        fallback.nextHop = TextToIp(QStringLiteral("192.168.1.1"));
        fallback.interfaceIndex = 2;
        fallback.metric1 = 100;
        ip.routes << fallback;
        // Ties the gateway to interface 2, where added routes get their interface from.
        ip.arp = {{2, {}, fallback.nextHop, ArpType::Dynamic}};
        AdapterInfo lan;
        lan.name = QStringLiteral("eth0");
        lan.description = QStringLiteral("wired");
        lan.gateways = {QStringLiteral("192.168.1.1")};
        ip.adapterList = {lan};
        dns.adapters[lan.name].manual = {QStringLiteral("192.168.1.53")};
        t.state.BypassRouteAddress = QStringLiteral("203.0.113.7");
        t.context.ipHelper = &ip;
        t.context.adapterDns = &dns;
        t.context.routeRecordPath = t.dir.filePath(QStringLiteral("added-routes"));
        window = std::make_unique<Tfrmmain>(t.context);
    }

    test::TestContext t;
    MemoryIpHelper ip;
    MemoryAdapterDns dns;
    // Declared last so that it is destroyed first, while the context and both stores it uses still
    // exist.
    std::unique_ptr<Tfrmmain> window;
};

TEST_F(RoutingWindowTest, ToolsAndSelectorsBuildAndApplyTheRouteList)
{
    ASSERT_NE(t.context.dns, nullptr); // the settings dialog reaches the window's DNS
    window->sButton1->click();         // nothing chosen: nothing added
    EXPECT_EQ(ip.routes.size(), 1);

    emit window->routetype->activated(0);
    window->sButton1->click();
    ASSERT_EQ(ip.routes.size(), 2);
    EXPECT_EQ(ip.routes.at(1).destination, TextToIp(QStringLiteral("203.0.113.7")));
    window->sButton2->click();
    EXPECT_EQ(ip.routes.size(), 1);

    window->sButton3->click(); // slot 2 of each adapter line, empty for the closing line
    EXPECT_EQ(t.messageBoxes.texts(),
              (QStringList{QStringLiteral("wired"), QStringLiteral("OTHER "), QString()}));

    window->routing().routes().RouteCatalogue =
        LineCatalogue::parse(QStringLiteral("[game]\na=10.1.0.0|255.255.0.0\n"));
    window->com_game->addItem(QStringLiteral("game"));
    // setCurrentIndex does not emit activated, so the index is set first and the signal sent by
    // hand, as a user's choice would do.
    window->com_game->setCurrentIndex(0);
    emit window->com_game->activated(0);
    EXPECT_EQ(window->routing().routes().routerlist[0].destionation, QStringLiteral("10.1.0.0"));
}

TEST_F(RoutingWindowTest, CloseRemovesTheRoutesAndPutsTheDnsServersBack)
{
    emit window->routetype->activated(0);
    window->routing().routes().addroutes();
    // No connection is made here, so the flag that a connect would set is set by hand before the
    // close.
    t.state.RoutesAdded = true;
    // Has to come after the mode choice: the adapter to write to is found through the gateway in
    // the first route entry.
    t.context.dns->setlocaldns(QStringLiteral("8.8.8.8"));
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).manual,
              QStringList{QStringLiteral("8.8.8.8")});

    window->close();
    // Back to the seeded route alone.
    EXPECT_EQ(ip.routes.size(), 1);
    EXPECT_FALSE(t.state.RoutesAdded);
    EXPECT_EQ(dns.adapters.value(QStringLiteral("eth0")).manual,
              QStringList{QStringLiteral("192.168.1.53")});
    EXPECT_FALSE(QFile::exists(t.context.routeRecordPath));
    EXPECT_EQ(t.exitCode, 0);
}

} // namespace
} // namespace pxn
