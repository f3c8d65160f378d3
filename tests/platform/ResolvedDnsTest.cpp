/*
 * Drives the ResolvedDns client against a fake resolver on a private bus and checks both the
 * link's final state and the exact calls that led there. A change of servers first records on disk
 * what the link had; dropping the servers, or restoring leftovers in a later client, puts that
 * back and removes the record. The tests share one record path and one bus address through the
 * fixture, so a second client stands for the next run of the program. Taking the log of calls also
 * empties it, which is why it is drained before the part a test wants to measure.
 */
#include "platform/linux/ResolvedDns.h"

#include "support/FakeResolved.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <net/if.h>

namespace pxn {
namespace {

// The adapter is the loopback link, the one link every network namespace has.
class ResolvedDnsTest : public ::testing::Test
{
protected:
    // The skip here keeps the test body from running at all, so the tests can use the fake without
    // checking for a bus themselves.
    void SetUp() override
    {
        if (!fake.why().isEmpty() || fake.address().isEmpty())
            GTEST_SKIP() << fake.why().toStdString();
    }

    QString record() const { return dir.filePath(QStringLiteral("resolved-links.saved")); }
    // Each call builds a new client over the same record file and bus, so state passes from one
    // client to the next only through the file and the resolver.
    ResolvedDns backend() { return ResolvedDns(record(), fake.address()); }

    const QString lo = QStringLiteral("lo");
    // The bus calls name a link by its index while the client takes the name, so the expected call
    // texts are built from this number.
    const int index = static_cast<int>(::if_nametoindex("lo"));
    // One IPv4 and one IPv6 address, so a change covers both families in a single call.
    const QStringList google = {QStringLiteral("8.8.8.8"), QStringLiteral("2001:4860:4860::8888")};
    QTemporaryDir dir;
    test::ResolvedOnPrivateBus fake;
    // Bound to an object inside the fake, so it must stay declared after it: members are
    // initialised in the order of declaration.
    test::FakeResolved& resolved = fake.resolved();
};

TEST_F(ResolvedDnsTest, SetsReadsAndPutsBackWhatTheLinkHad)
{
    struct Case
    {
        const char* name;
        QStringList before; // servers set on the link over the bus before the client
        // The index replaces %1 later; with index 1 the first case expects "RevertLink 1".
        QString restoreCall;
    };
    for (const Case& c : {Case{"servers of its own (DHCP)", {}, QStringLiteral("RevertLink %1")},
                          Case{"servers set by hand",
                               {QStringLiteral("192.168.1.53")},
                               QStringLiteral("SetLinkDNS %1 192.168.1.53")}}) {
        SCOPED_TRACE(c.name);
        resolved.setLink(index, c.before);
        ResolvedDns dns = backend();
        AdapterDnsServers servers;
        QString why;
        ASSERT_TRUE(dns.read(lo, &servers, &why)) << why.toStdString();
        // Servers count as manual only once this client has set them. Until then even those
        // another program put on the link are reported under dhcp.
        EXPECT_TRUE(servers.manual.isEmpty());
        EXPECT_EQ(servers.dhcp, c.before); // the global server is no link's

        ASSERT_TRUE(dns.setServers(lo, google, &why)) << why.toStdString();
        ASSERT_TRUE(dns.setServers(lo, {QStringLiteral("9.9.9.9")}, &why));
        EXPECT_EQ(resolved.link(index), QStringList{QStringLiteral("9.9.9.9")});
        ASSERT_TRUE(dns.read(lo, &servers, &why));
        EXPECT_EQ(servers.manual, QStringList{QStringLiteral("9.9.9.9")});
        EXPECT_EQ(servers.dhcp, c.before); // the first change's record holds

        ASSERT_TRUE(dns.setServers(lo, {}, &why)) << why.toStdString();
        EXPECT_EQ(resolved.link(index), c.before);
        // Exactly three calls, two changes and one restore: neither the reads nor the fake's own
        // setup show up in the log.
        EXPECT_EQ(
            resolved.takeCalls(),
            (QStringList{QStringLiteral("SetLinkDNS %1 8.8.8.8,2001:4860:4860::8888").arg(index),
                         QStringLiteral("SetLinkDNS %1 9.9.9.9").arg(index),
                         c.restoreCall.arg(index)}));
        EXPECT_FALSE(QFile::exists(record()));
        // back already: dropping again asks nothing
        ASSERT_TRUE(dns.setServers(lo, {}, &why));
        EXPECT_TRUE(resolved.takeCalls().isEmpty());
    }
}

TEST_F(ResolvedDnsTest, NextRunPutsBackWhatACrashedRunChanged)
{
    resolved.setLink(index, {QStringLiteral("192.168.1.53")});
    QString why;
    {
        // The client goes out of scope without dropping its servers, as a crashed run would leave
        // them. The link stays changed and the record stays on disk.
        ResolvedDns crashed = backend();
        ASSERT_TRUE(crashed.setServers(lo, google, &why)) << why.toStdString();
    }
    // a link gone since the crash has nothing to put back
    QFile file(record());
    // Appending keeps the line the client wrote for the loopback link, so the restore meets one
    // link that exists and one that does not.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("999999 pxn-gone0\n");
    file.close();
    // Empties the log of the change made above, so the check below sees the calls of the restore
    // alone.
    resolved.takeCalls();

    ResolvedDns next = backend();
    ASSERT_TRUE(next.restoreLeftovers(&why)) << why.toStdString();
    EXPECT_EQ(resolved.link(index), QStringList{QStringLiteral("192.168.1.53")});
    EXPECT_EQ(resolved.takeCalls(),
              QStringList{QStringLiteral("SetLinkDNS %1 192.168.1.53").arg(index)});
    EXPECT_FALSE(QFile::exists(record()));
    // With the record gone, a further restore succeeds and makes no calls.
    ASSERT_TRUE(next.restoreLeftovers(&why));
    EXPECT_TRUE(resolved.takeCalls().isEmpty());
}

// A link that took every lookup gets its own domains and default route back too, after a
// drop of its servers as after a crash; only a link whose servers were set here takes them.
TEST_F(ResolvedDnsTest, TakingEveryLookupIsPutBackWithTheServers)
{
    QString why;
    // No servers were set by this client yet, so the request is refused and the link's routing
    // stays untouched.
    EXPECT_FALSE(backend().takeAllLookups(lo, &why));
    EXPECT_TRUE(resolved.routing(index).isEmpty());
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "after a crash" : "servers dropped");
        resolved.setLink(index, {QStringLiteral("192.168.1.53")});
        {
            ResolvedDns dns = backend();
            ASSERT_TRUE(dns.setServers(lo, google, &why)) << why.toStdString();
            ASSERT_TRUE(dns.takeAllLookups(lo, &why)) << why.toStdString();
            // The domain "~." is a routing-only entry for the DNS root, which every name falls
            // under, so lookups of all names go to this link.
            EXPECT_EQ(resolved.routing(index),
                      (QStringList{QStringLiteral("~."), QStringLiteral("default-route")}));
            resolved.takeCalls();
            if (!crash) {
                ASSERT_TRUE(dns.setServers(lo, {}, &why)) << why.toStdString();
            }
        }
        // The first client is gone by now, so this new one has nothing but the record file to work
        // from.
        if (crash) {
            ASSERT_TRUE(backend().restoreLeftovers(&why)) << why.toStdString();
        }
        // The order matters: a revert clears the link's domains, default route and servers
        // together, so the server set by hand has to follow it. Had the client not taken all
        // lookups, setting the server alone would have done.
        EXPECT_EQ(resolved.takeCalls(),
                  (QStringList{QStringLiteral("RevertLink %1").arg(index),
                               QStringLiteral("SetLinkDNS %1 192.168.1.53").arg(index)}));
        EXPECT_TRUE(resolved.routing(index).isEmpty());
        EXPECT_EQ(resolved.link(index), QStringList{QStringLiteral("192.168.1.53")});
        EXPECT_FALSE(QFile::exists(record()));
    }
}

TEST_F(ResolvedDnsTest, RefusalNamesTheRightAndChangesNothing)
{
    resolved.setLink(index, {QStringLiteral("192.168.1.53")});
    ResolvedDns dns = backend();
    QString why;
    resolved.refuse(true);
    EXPECT_FALSE(dns.setServers(lo, google, &why));
    // The message has to name both the capability and the polkit action, so a user can tell which
    // right to grant.
    EXPECT_TRUE(why.contains(QLatin1String("CAP_NET_ADMIN")) &&
                why.contains(QLatin1String("org.freedesktop.resolve1.set-dns-servers")))
        << why.toStdString();
    EXPECT_EQ(resolved.link(index), QStringList{QStringLiteral("192.168.1.53")});
    EXPECT_FALSE(QFile::exists(record())); // nothing changed, nothing to put back

    // a restore refused stays recorded for a later run
    resolved.refuse(false);
    ASSERT_TRUE(dns.setServers(lo, google, &why));
    resolved.refuse(true);
    // Cleared so that the text checked below can only come from the refused restore.
    why.clear();
    EXPECT_FALSE(dns.restoreLeftovers(&why));
    EXPECT_TRUE(why.contains(QLatin1String("CAP_NET_ADMIN"))) << why.toStdString();
    EXPECT_TRUE(QFile::exists(record()));
    resolved.refuse(false);
    ASSERT_TRUE(dns.restoreLeftovers(&why)) << why.toStdString();
    EXPECT_EQ(resolved.link(index), QStringList{QStringLiteral("192.168.1.53")});
}

TEST_F(ResolvedDnsTest, BadInputNeverReachesTheBus)
{
    ResolvedDns dns = backend();
    QString why;
    // The string begins with a valid address, but the whole of it must parse as one; the line
    // break and the second server make it fail.
    EXPECT_FALSE(dns.setServers(lo, {QStringLiteral("1.1.1.1\nnameserver 6.6.6.6")}, &why));
    EXPECT_TRUE(why.contains(QLatin1String("not a server address"))) << why.toStdString();
    EXPECT_FALSE(dns.setServers(QStringLiteral("pxn-none0"), google, &why));
    EXPECT_TRUE(why.contains(QLatin1String("no adapter"))) << why.toStdString();
    // Both requests above were turned down before any call was made.
    EXPECT_TRUE(resolved.takeCalls().isEmpty());

    // Nothing listens at this path. Constructing the client still works, and the failure is
    // reported by the first change that needs the bus.
    ResolvedDns noBus(record(), QStringLiteral("unix:path=/nonexistent/pxn-bus"));
    EXPECT_FALSE(noBus.setServers(lo, google, &why));
    EXPECT_TRUE(why.contains(QLatin1String("bus"))) << why.toStdString();
}

} // namespace
} // namespace pxn
