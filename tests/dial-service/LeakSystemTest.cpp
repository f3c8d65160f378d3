// Nothing leaves beside the tunnel: the real service, as root in the test's own
// namespaces, with a LAN of its own (a resolver on it) and the stand-in pppd whose
// peer names DNS servers and answers the queries that reach it through the tunnel.
#include "LanSide.h"
#include "support/FakeResolved.h"

#include <net/if.h>

namespace pxn::test {
namespace {

const QString kTunnelAnswer = QStringLiteral("10.8.0.100");
const QString kLinkServers = QStringLiteral("nameserver 10.8.0.1\nnameserver 10.8.0.2\n");

class LinkDnsSystem : public ServiceFixture
{
protected:
    LinkDnsSystem()
    {
        m_afterUp = QStringLiteral("|log:primary   DNS address 10.8.0.1"
                                   "|log:secondary DNS address 10.8.0.2|dns:10.8.0.100|wait");
    }
    void SetUp() override
    {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_lan = std::make_unique<LanSide>();
        ASSERT_TRUE(m_lan->ready());
    }
    void TearDown() override
    {
        ServiceFixture::TearDown();
        m_lan.reset();
    }

    static QByteArray resolverFile()
    {
        QFile file(QStringLiteral("/etc/resolv.conf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool resolverFileNames(const QString& servers)
    {
        return QString::fromLatin1(resolverFile()).contains(servers);
    }
    // Lookups go to the LAN's resolver, and the file is as it was.
    void expectAsBefore()
    {
        EXPECT_TRUE(eventually([] { return resolverFile() == kResolverFile; }))
            << resolverFile().toStdString();
        const int before = m_lan->queries();
        EXPECT_EQ(lookUp(QStringLiteral("before.example")), kLanAnswer);
        EXPECT_GT(m_lan->queries(), before);
    }

    std::unique_ptr<LanSide> m_lan;
};

TEST_F(LinkDnsSystem, TheLinksServersAnswerWhileItIsUpAndTheFileComesBackAfterEveryEnd)
{
    expectAsBefore();
    {
        Probe alice(socket(), kFirstMember, kGroupId);
        const quint64 handle = dialAs(alice);
        ASSERT_TRUE(eventually([] { return resolverFileNames(kLinkServers); }))
            << resolverFile().toStdString();
        const int lanBefore = m_lan->queries();
        EXPECT_EQ(lookUp(QStringLiteral("while-up.example")), kTunnelAnswer);
        EXPECT_EQ(m_lan->queries(), lanBefore) << "a lookup reached the LAN's resolver";

        // the user's own choice wins while it stands; dropping it gives the link's back
        EXPECT_EQ(alice.command(QStringLiteral("dns-set ppp7 10.8.0.53")), QStringLiteral("ok"));
        EXPECT_TRUE(resolverFileNames(QStringLiteral("nameserver 10.8.0.53\n")));
        EXPECT_FALSE(resolverFileNames(QStringLiteral("10.8.0.1")));
        EXPECT_EQ(alice.command(QStringLiteral("dns-set ppp7 -")), QStringLiteral("ok"));
        EXPECT_TRUE(resolverFileNames(kLinkServers)) << resolverFile().toStdString();

        EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
        expectAsBefore();

        // the client dies: back once the grace period is over
        dialAs(alice);
        ASSERT_TRUE(eventually([] { return resolverFileNames(kLinkServers); }));
        alice.kill();
    }
    expectAsBefore();

    // the service dies with the link up: its next start puts the file back
    {
        Probe alice(socket(), kFirstMember, kGroupId);
        dialAs(alice);
        ASSERT_TRUE(eventually([] { return resolverFileNames(kLinkServers); }));
        killService();
    }
    EXPECT_TRUE(resolverFileNames(kLinkServers));
    startService();
    expectAsBefore();
}

// Under systemd-resolved (the fake, on a bus of the test's own) the link gets the
// servers, the routing domain "~." and the default DNS route, and loses them at its end.
class LinkDnsResolvedSystem : public LinkDnsSystem
{
protected:
    LinkDnsResolvedSystem()
    {
        if (!m_resolved.address().isEmpty())
            m_extraArguments << QStringLiteral("--resolved-bus") << m_resolved.address();
    }
    void SetUp() override
    {
        if (m_resolved.address().isEmpty())
            GTEST_SKIP() << m_resolved.why().toStdString();
        LinkDnsSystem::SetUp();
    }
    QString recordFile() const { return path("run") + QStringLiteral("/resolved-links.saved"); }

    ResolvedOnPrivateBus m_resolved;
};

TEST_F(LinkDnsResolvedSystem, TheLinkTakesEveryLookupWhileItIsUp)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    const int link = int(::if_nametoindex("ppp7"));
    ASSERT_GT(link, 0);
    FakeResolved& resolved = m_resolved.resolved();
    const QStringList servers{QStringLiteral("10.8.0.1"), QStringLiteral("10.8.0.2")};
    const QStringList routing{QStringLiteral("~."), QStringLiteral("default-route")};
    EXPECT_TRUE(eventually([&] {
        return resolved.link(link) == servers && resolved.routing(link) == routing;
    })) << resolved.link(link).join(u',').toStdString()
        << " " << resolved.routing(link).join(u',').toStdString();
    EXPECT_EQ(resolverFile(), kResolverFile) << "the file is resolved's, not ours";

    resolved.takeCalls();
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return !QFile::exists(recordFile()); }));
    // put back once: while the device was there, with a revert; a device gone has nothing left
    const QStringList calls = resolved.takeCalls();
    EXPECT_LE(calls.count(QStringLiteral("RevertLink %1").arg(link)), 1)
        << calls.join(u';').toStdString();
    EXPECT_TRUE(resolved.routing(link).isEmpty() || ::if_nametoindex("ppp7") == 0);
}

} // namespace
} // namespace pxn::test
