/*
 * Runs the netlink route helper, and the main window's connect and disconnect, against a kernel
 * routing table kept apart in a test namespace. Tests change routes through the helper or the
 * window, then read the table back as text through the ip command, so the checks rest on the
 * kernel's state and not on the helper's own answer. Each test first asks whether the namespace is
 * available and is skipped if it is not. The window tests take their helper from the namespace and
 * swap the fixture's removal step for the window's own.
 */
#include "net/IpListings.h"
#include "net/IpText.h"
#include "net/RoutingControl.h"
#include "platform/linux/NetlinkIpHelper.h"
#include "shell/SplitRule.h"
#include "shell/TextFunctions.h"
#include "support/ConnectionWindow.h"
#include "support/RouteNamespace.h"

#include <QComboBox>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pxn::test {
namespace {

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a helper
// function it would leave the helper and let the test run on.
#define SKIP_WITHOUT(ns)                                                                           \
    if (!(ns).available())                                                                         \
    GTEST_SKIP() << (ns).unavailableReason().toStdString()

// The main table alone is read, so the kernel's own local and broadcast entries do not show up in
// the text or the line counts.
QString hostRoutes(const RouteNamespace& ns)
{
    // Splitting at spaces makes each word its own argument, which works because no argument here
    // contains a space.
    return ns.ipOutput(QString::fromLatin1("-4 route show table main").split(u' '));
}

TEST(NetlinkIpHelper, ListingsGiveTheFieldsTheCallersPick)
{
    RouteNamespace ns;
    SKIP_WITHOUT(ns);
    const std::unique_ptr<IpHelper> ip = ns.ipHelper();
    const QString bar = QStringLiteral("|");

    QStringList routes;
    ListRouteTable(*ip, routes);
    ASSERT_FALSE(routes.isEmpty());
    EXPECT_EQ(removeblanks(splitSlots<10>(routes.first(), bar)[3]), RouteNamespace::kGateway);
    // The listing prints interface indexes in hex: index 10 appears as "a", which a decimal parse
    // would turn into 0.
    EXPECT_EQ(splitSlots<10>(routes.first(), bar)[4].toUInt(nullptr, 16), uint(ns.linkIndex()));

    QStringList arp;
    ListArpTable(*ip, arp);
    // The checks in the loop run just for the gateway's line. Without this flag a listing that
    // lacks the gateway would pass unnoticed.
    bool found = false;
    for (const QString& line : arp) {
        const TextSlots<5> f = splitSlots<5>(line, bar);
        if (removeblanks(f[3]) == RouteNamespace::kGateway) {
            found = true;
            EXPECT_EQ(removeblanks(f[1]).toUInt(nullptr, 16), uint(ns.linkIndex()));
            EXPECT_EQ(f[4].trimmed(), QStringLiteral("static"));
        }
    }
    EXPECT_TRUE(found) << arp.join(u'\n').toStdString();

    QStringList adapters;
    ListAdapters(*ip, nullptr, adapters);
    const qsizetype name = adapters.indexOf(QStringLiteral("pxr0||pxr0"));
    // The detail and address lines are read at name + 1 and name + 2. With name at -1 those reads
    // would land on some other adapter's lines, so the test has to stop here.
    ASSERT_GE(name, 0) << adapters.join(u'\n').toStdString();
    const TextSlots<5> detail = splitSlots<5>(adapters.at(name + 1), bar);
    EXPECT_EQ(removeblanks(detail[5]), RouteNamespace::kGateway);
    EXPECT_EQ(detail[1].toUInt(nullptr, 16), uint(ns.linkIndex()));
    EXPECT_EQ(removeblanks(splitSlots<5>(adapters.at(name + 2), bar)[1]),
              QStringLiteral("1IPAddresse(s):10.215.0.1/255.255.255.0"));
}

TEST(NetlinkIpHelper, AddsAndDeletesExactRoutesAndNamesTheMissingRight)
{
    RouteNamespace ns;
    SKIP_WITHOUT(ns);
    const std::unique_ptr<IpHelper> ip = ns.ipHelper();
    RouteRow row;
    row.destination = TextToIp(QStringLiteral("10.216.0.0"));
    row.mask = TextToIp(QStringLiteral("255.255.0.0"));
    row.nextHop = TextToIp(RouteNamespace::kGateway);
    row.interfaceIndex = quint32(ns.linkIndex());
    row.metric1 = 7;
    QString why;
    ASSERT_TRUE(ip->createRoute(row, &why)) << why.toStdString();
    EXPECT_TRUE(hostRoutes(ns).contains(QStringLiteral("10.216.0.0/16 via 10.215.0.254 dev pxr0")));
    EXPECT_FALSE(ip->createRoute(row, &why)); // already there
    RouteRow holes = row;
    holes.mask = TextToIp(QStringLiteral("255.0.255.0"));
    EXPECT_FALSE(ip->createRoute(holes, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("not contiguous")));

    // without CAP_NET_ADMIN the change is refused, and the reason says why
    bool added = true;
    QString refusal;
    ASSERT_TRUE(ns.runInside([&] {
        // capabilities belong to the thread: only this one loses the right
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 capability sets are 64 bits wide and come as two 32-bit words. CAP_NET_ADMIN
        // is number 12 and so lies in the first.
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        data[0].effective &= ~(1u << CAP_NET_ADMIN);
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        RouteRow other = row;
        // Another metric makes this a different route from the one already present, so a refusal
        // cannot come from a duplicate.
        other.metric1 = 8;
        added = NetlinkIpHelper().createRoute(other, &refusal);
    }));
    // The flag starts as true, so an early return after a failed capability call fails this check
    // instead of passing for a refusal.
    EXPECT_FALSE(added);
    EXPECT_TRUE(refusal.contains(QStringLiteral("needs CAP_NET_ADMIN"))) << refusal.toStdString();

    ASSERT_TRUE(ip->deleteRoute(row, &why)) << why.toStdString();
    // The metric 8 route would also match this text, so the check covers it as well.
    EXPECT_FALSE(hostRoutes(ns).contains(QStringLiteral("10.216.0.0")));
}

// The main window, connected through the simulated dialer while its routes go to the
// test's namespace.
class NamespaceConnect : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        if (!ns.available())
            GTEST_SKIP() << ns.unavailableReason().toStdString();
        ConnectionWindowTest::SetUp();
        ip = ns.ipHelper();
        // The context gets a plain pointer, and the fixture's unique_ptr keeps ownership.
        t.context.ipHelper = ip.get();
        t.state.BypassRouteAddress = QStringLiteral("10.217.0.8");
        // the fixture counts removals; here they are the window's own
        replaceStep(*window, &Tfrmmain::removeRoutes,
                    [this] { window->routing().routes().delroutes(); });
    }

    // Declared before the helper so that it is destroyed after it.
    RouteNamespace ns;
    std::unique_ptr<IpHelper> ip;
};

TEST_F(NamespaceConnect, FirstModeAddsOneHostRouteAndDisconnectRemovesIt)
{
    const QString before = hostRoutes(ns);
    connectTo(QStringLiteral("普通01")); // mode untouched: nothing added
    EXPECT_TRUE(t.state.RoutesAdded);
    EXPECT_EQ(hostRoutes(ns), before);
    disconnector().btn_disconnClick();
    EXPECT_FALSE(t.state.RoutesAdded);

    // routes to the same destination with other masks, there before
    ASSERT_EQ(ns.ip(QString::fromLatin1("route add 10.217.0.0/16 via 10.215.0.254").split(u' ')),
              QString());
    // A /31 covers the addresses ending in 8 and 9, so its network address is the bypass address
    // itself. Only the mask tells this route from the host route.
    ASSERT_EQ(ns.ip(QString::fromLatin1("route add 10.217.0.8/31 via 10.215.0.254").split(u' ')),
              QString());
    // Qt emits activated on a user's choice, not on setCurrentIndex, so the test emits it to pick
    // the first mode.
    emit window->routetype->activated(0);
    connectTo(QStringLiteral("普通01"));
    const QString added = hostRoutes(ns);
    // The ip command prints a host route without "/32", so "via" follows the address directly. The
    // /31 route cannot match this text.
    EXPECT_TRUE(added.contains(QStringLiteral("10.217.0.8 via 10.215.0.254 dev pxr0")))
        << added.toStdString();
    // Three more lines than before: the /16, the /31 and the single host route.
    EXPECT_EQ(added.split(u'\n', Qt::SkipEmptyParts).size(),
              before.split(u'\n', Qt::SkipEmptyParts).size() + 3);

    disconnector().btn_disconnClick();
    const QString after = hostRoutes(ns);
    // The space after the address matters: without it the /31 route, which has to stay, would
    // match too.
    EXPECT_FALSE(after.contains(QStringLiteral("10.217.0.8 "))) << after.toStdString();
    // the same destination with another mask is not the route the list names
    EXPECT_TRUE(after.contains(QStringLiteral("10.217.0.8/31")));
    EXPECT_TRUE(after.contains(QStringLiteral("10.217.0.0/16"))); // another destination
    EXPECT_TRUE(after.contains(QStringLiteral("default via 10.215.0.254")));
}

// A bypass address that is no address (a trailing CR here) must not stand for
// 0.0.0.0 at the disconnect: the default route stays.
TEST_F(NamespaceConnect, ABypassAddressThatIsNoAddressLeavesTheDefaultRoute)
{
    t.state.BypassRouteAddress = QStringLiteral("10.217.0.8\r");
    emit window->routetype->activated(0);
    connectTo(QStringLiteral("普通01"));
    disconnector().btn_disconnClick();
    const QString after = hostRoutes(ns);
    EXPECT_TRUE(after.contains(QStringLiteral("default via 10.215.0.254"))) << after.toStdString();
}

} // namespace
} // namespace pxn::test
