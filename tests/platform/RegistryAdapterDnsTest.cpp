// The DNS servers in the TCP/IP interface keys, over the in-memory registry
// here and, in the Windows program, over the same store.

#include "platform/RegistryAdapterDns.h"

#include "platform/memory/MemoryRegistry.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

constexpr auto kInterfaceHive = RegistryHive::LocalMachine;
const QString kDnsAdapter = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}"_s;

class RegistryAdapterDnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString key = RegistryAdapterDns::interfaceKey(kDnsAdapter);
        registry.createKey(kInterfaceHive, key);
        registry.setValue(kInterfaceHive, key, u"NameServer"_s, RegistryValue::fromText(u"10.0.0.53"_s));
        registry.setValue(kInterfaceHive, key, u"DhcpNameServer"_s,
                          RegistryValue::fromText(u"192.168.1.1 192.168.1.2"_s));
    }

    QString nameServer()
    {
        return registry
            .readText(kInterfaceHive, RegistryAdapterDns::interfaceKey(kDnsAdapter), u"NameServer"_s)
            .value_or(u"<none>"_s);
    }

    // Belongs to the fixture, so it outlives the adapters' objects made in a test and can carry a
    // record from one to the next.
    MemoryRegistry registry;
};

TEST_F(RegistryAdapterDnsTest, ReadsBothListsAsTheSystemWritesThem)
{
    RegistryAdapterDns dns(registry);
    AdapterDnsServers servers;
    QString why;
    ASSERT_TRUE(dns.read(kDnsAdapter, &servers, &why)) << why.toStdString();
    EXPECT_EQ(servers.manual, QStringList{u"10.0.0.53"_s});
    EXPECT_EQ(servers.dhcp, (QStringList{u"192.168.1.1"_s, u"192.168.1.2"_s}));

    // An unknown adapter, an empty name and a name with a path in it are refused alike, for
    // reading and for writing; the last two could otherwise address a key that is no adapter's
    // own.
    for (const QString& adapter : {u"{no-such-adapter}"_s, QString(), u"..\\Interfaces"_s}) {
        EXPECT_FALSE(dns.read(adapter, &servers, &why));
        EXPECT_TRUE(why.contains(u"no adapter"_s)) << why.toStdString();
        EXPECT_FALSE(dns.setServers(adapter, {u"1.1.1.1"_s}, &why));
    }
}

TEST_F(RegistryAdapterDnsTest, DroppingTheServersPutsBackWhatWasThereBeforeTheFirstChange)
{
    RegistryAdapterDns dns(registry);
    QString why;
    ASSERT_TRUE(dns.setServers(kDnsAdapter, {u"172.16.0.1"_s, u"172.16.0.2"_s}, &why))
        << why.toStdString();
    // The manual list is written with commas, while the DHCP list above is separated by spaces.
    EXPECT_EQ(nameServer(), u"172.16.0.1,172.16.0.2"_s);
    ASSERT_TRUE(dns.setServers(kDnsAdapter, {u"172.16.0.9"_s}, &why));
    AdapterDnsServers servers;
    ASSERT_TRUE(dns.read(kDnsAdapter, &servers, &why));
    EXPECT_EQ(servers.manual, QStringList{u"172.16.0.9"_s});
    EXPECT_EQ(servers.dhcp.size(), 2);

    // An empty list means dropping the servers set here, not setting none.
    ASSERT_TRUE(dns.setServers(kDnsAdapter, {}, &why));
    EXPECT_EQ(nameServer(), u"10.0.0.53"_s);
    // The record goes once it is restored, so a later restore cannot bring back an outdated value.
    EXPECT_TRUE(registry.valueNames(kInterfaceHive, RegistryAdapterDns::recordKey()).isEmpty());
    EXPECT_TRUE(dns.setServers(kDnsAdapter, {}, &why)) << "nothing to put back is no failure";
    EXPECT_EQ(nameServer(), u"10.0.0.53"_s);
}

TEST_F(RegistryAdapterDnsTest, ALaterRunRestoresWhatACrashedRunLeft)
{
    {
        // No call with an empty list follows, as after a crash, so the next object has only the
        // registry to learn from.
        RegistryAdapterDns crashed(registry);
        ASSERT_TRUE(crashed.setServers(kDnsAdapter, {u"172.16.0.1"_s}, nullptr));
    }
    // an adapter that went away meanwhile leaves nothing to restore
    registry.setValue(kInterfaceHive, RegistryAdapterDns::recordKey(), u"{gone}"_s,
                      RegistryValue::fromText(u"1.2.3.4"_s));
    RegistryAdapterDns next(registry);
    QString why;
    EXPECT_TRUE(next.restoreLeftovers(&why)) << why.toStdString();
    EXPECT_EQ(nameServer(), u"10.0.0.53"_s);
    // The record of the vanished adapter is removed too, and its absence does not turn the restore
    // into a failure.
    EXPECT_TRUE(registry.valueNames(kInterfaceHive, RegistryAdapterDns::recordKey()).isEmpty());
    EXPECT_TRUE(next.restoreLeftovers(&why));
}

// The check goes through read(), so it holds whether the restore leaves the value missing or
// empty. The calls also show that the reason pointer may be null.
TEST_F(RegistryAdapterDnsTest, AnAdapterWithoutServersGetsItsEmptyListBack)
{
    registry.deleteValue(kInterfaceHive, RegistryAdapterDns::interfaceKey(kDnsAdapter), u"NameServer"_s);
    RegistryAdapterDns dns(registry);
    ASSERT_TRUE(dns.setServers(kDnsAdapter, {u"172.16.0.1"_s}, nullptr));
    ASSERT_TRUE(dns.setServers(kDnsAdapter, {}, nullptr));
    AdapterDnsServers servers;
    ASSERT_TRUE(dns.read(kDnsAdapter, &servers, nullptr));
    EXPECT_TRUE(servers.manual.isEmpty());
}

} // namespace
} // namespace pxn
