// Nothing leaves beside the tunnel: the real service, as root in the test's own
// namespaces, with a LAN of its own (a resolver on it) and the stand-in pppd whose
// peer names DNS servers and answers the queries that reach it through the tunnel.
#include "LanSide.h"
#include "support/FakeResolved.h"

#include <net/if.h>

namespace pxn::test {
namespace {

const QString kTunnelAnswer = QStringLiteral("10.8.0.100");
// Both lines are searched for as one string, so the servers must stand next to each other, primary
// first.
const QString kLinkServers = QStringLiteral("nameserver 10.8.0.1\nnameserver 10.8.0.2\n");

class LinkDnsSystem : public ServiceFixture
{
protected:
    // gtest constructs the fixture before it calls SetUp, so the script is in place when the
    // base's SetUp runs.
    LinkDnsSystem()
    {
        // The address after "dns:" must stay equal to kTunnelAnswer, since the lookups through the
        // tunnel are compared with that.
        m_afterUp = QStringLiteral("|log:primary   DNS address 10.8.0.1"
                                   "|log:secondary DNS address 10.8.0.2|dns:10.8.0.100|wait");
    }
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp. Without this
        // check the LAN would be built on a network that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // LanSide moves veth1 into its own namespace, so it can only be made once the base has set
        // up the pair.
        m_lan = std::make_unique<LanSide>();
        ASSERT_TRUE(m_lan->ready());
    }
    void TearDown() override
    {
        // The LAN goes last: its destructor deletes veth1, and veth0 goes with it, so the base
        // must be done with the network by then.
        ServiceFixture::TearDown();
        m_lan.reset();
    }

    // A file that cannot be opened reads as empty, so it counts as naming no server.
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
        // The count is taken once the file is back. The answer shows which resolver replied, the
        // count that it was really asked now. It need only grow, as one lookup may send more than
        // one query.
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
        // The tunnel's answer alone would not rule out a query that also went to the LAN, so the
        // count must stand still as well.
        const int lanBefore = m_lan->queries();
        EXPECT_EQ(lookUp(QStringLiteral("while-up.example")), kTunnelAnswer);
        EXPECT_EQ(m_lan->queries(), lanBefore) << "a lookup reached the LAN's resolver";

        // the user's own choice wins while it stands; dropping it gives the link's back
        EXPECT_EQ(alice.command(QStringLiteral("dns-set ppp7 10.8.0.53")), QStringLiteral("ok"));
        // Not polled: the file has to be changed by the time the ok arrives.
        EXPECT_TRUE(resolverFileNames(QStringLiteral("nameserver 10.8.0.53\n")));
        EXPECT_FALSE(resolverFileNames(QStringLiteral("10.8.0.1")));
        // A "-" in place of the address list drops the user's choice.
        EXPECT_EQ(alice.command(QStringLiteral("dns-set ppp7 -")), QStringLiteral("ok"));
        EXPECT_TRUE(resolverFileNames(kLinkServers)) << resolverFile().toStdString();

        EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
        expectAsBefore();

        // the client dies: back once the grace period is over
        dialAs(alice);
        // The wait makes sure this second link really changed the file; otherwise the check after
        // the kill could pass on a file that was never touched.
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
    // The file still names servers that only the tunnel reaches, so what expectAsBefore finds next
    // is the work of the new start.
    EXPECT_TRUE(resolverFileNames(kLinkServers));
    startService();
    expectAsBefore();
}

// Under systemd-resolved (the fake, on a bus of the test's own) the link gets the
// servers, the routing domain "~." and the default DNS route, and loses them at its end.
class LinkDnsResolvedSystem : public LinkDnsSystem
{
protected:
    // Members are constructed before this body runs, so the bus address is known here, in time to
    // become an argument of the service.
    LinkDnsResolvedSystem()
    {
        if (!m_resolved.address().isEmpty())
            m_extraArguments << QStringLiteral("--resolved-bus") << m_resolved.address();
    }
    void SetUp() override
    {
        // An empty address means there is no private bus. The skip comes before the base's SetUp,
        // so nothing is started for it.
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
    // The fake is asked by interface index, and if_nametoindex gives 0 when there is no such
    // device, so the index is fetched while the link is up.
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

    // Clears the calls the dial caused, so the count below covers the hangup alone.
    resolved.takeCalls();
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    // The record's disappearance is the sign that the service is done with the link, so the calls
    // are read only after it.
    EXPECT_TRUE(eventually([&] { return !QFile::exists(recordFile()); }));
    // put back once: while the device was there, with a revert; a device gone has nothing left
    const QStringList calls = resolved.takeCalls();
    EXPECT_LE(calls.count(QStringLiteral("RevertLink %1").arg(link)), 1)
        << calls.join(u';').toStdString();
    // The device may already be gone when this is read, so either sign is enough: no routing left
    // on the link, or no ppp7.
    EXPECT_TRUE(resolved.routing(link).isEmpty() || ::if_nametoindex("ppp7") == 0);
}

} // namespace
} // namespace pxn::test

namespace pxn::test {
namespace {

const QString kLanHost = QStringLiteral("192.0.2.77");
const QString kBackEnd = QStringLiteral("192.0.2.80");
const QString kLanHost6 = QStringLiteral("2001:db8::2");

// The LAN also has a host outside every allowance, a back-end node, and IPv6.
class LeakGuardSystem : public LinkDnsSystem
{
protected:
    void SetUp() override
    {
        // table() runs nft, and without it the checks for the table could not tell a missing rule
        // from a missing program.
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            GTEST_SKIP() << "needs nft to look at the rules";
        LinkDnsSystem::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // "nodad" makes the IPv6 address usable at once, without the wait for duplicate address
        // detection.
        for (const QString& address :
             QStringList{kLanHost + QStringLiteral("/24"), kBackEnd + QStringLiteral("/24"),
                         kLanHost6 + QStringLiteral("/64 nodad")})
            m_lan->inLan(QStringLiteral("addr add ") + address + QStringLiteral(" dev veth1"));
        // An address in the same /64 makes 2001:db8::2 directly reachable over veth0.
        ip(QStringLiteral("addr add 2001:db8::1/64 nodad dev veth0"));
        // A line such as "2: veth1 inet6 fe80::1/64 scope link" is cut after "inet6 " and again at
        // the slash, which leaves fe80::1.
        m_lanLinkLocal = m_lan->inLan(QStringLiteral("-6 -o addr show dev veth1 scope link"))
                             .section(QStringLiteral("inet6 "), 1)
                             .section(u'/', 0, 0);
        m_udp = m_lan->lanSocket(SOCK_DGRAM, kLanHost, 9999);
        m_tcp = m_lan->lanSocket(SOCK_STREAM, kLanHost, 9999);
        m_backEnd = m_lan->lanSocket(SOCK_STREAM, kBackEnd, 8080);
        // Bound to "::", this one socket takes datagrams for both the global and the link-local
        // address.
        m_udp6 = m_lan->lanSocket(SOCK_DGRAM, QStringLiteral("::"), 9998);
        ASSERT_TRUE(m_udp >= 0 && m_tcp >= 0 && m_backEnd >= 0 && m_udp6 >= 0);
        ASSERT_FALSE(m_lanLinkLocal.isEmpty());
    }
    void TearDown() override
    {
        // gtest calls TearDown after a skipped SetUp too. Descriptors not opened are still -1, for
        // which close just returns an error.
        for (const int fd : {m_udp, m_tcp, m_backEnd, m_udp6})
            ::close(fd);
        LinkDnsSystem::TearDown();
    }
    // When only the datagram or only the connection arrives, the result is nullopt, which equals
    // neither true nor false, so a half-working block fails both kinds of check.
    std::optional<bool> lanHostReached() { return reaches(kLanHost, 9999, m_udp, m_tcp); }
    // With -1 for the TCP socket, reaches takes the datagram's result for both, so the optional
    // always holds a value and can be dereferenced.
    bool ipv6Reaches(const QString& host) { return *reaches(host, 9998, m_udp6, -1); }
    static QString table()
    {
        return run(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("tables")});
    }
    // The stand-in pppd of the link goes, as when the server drops the line.
    static void dropTheLine()
    {
        const QDir proc(QStringLiteral("/proc"));
        // Directories in /proc that are no process either have no comm file or, like self, name
        // the test's own process. The name must match before toInt is used, because a 0 from a
        // non-numeric name would make kill signal the whole process group.
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(proc.filePath(pid) + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "fake_pppd")
                ::kill(pid.toInt(), SIGKILL);
        }
    }

    QString m_lanLinkLocal;
    int m_udp = -1, m_tcp = -1, m_backEnd = -1, m_udp6 = -1;
};

TEST_F(LeakGuardSystem, NoGlobalIpv6BesideTheTunnelUnlessTheUserAllowsIt)
{
    // A link-local address is only meaningful with its interface, hence the scope.
    const QString linkLocal = m_lanLinkLocal + QStringLiteral("%veth0");
    // Shows the way is open before the dial; without that, the later failures to arrive would
    // prove nothing.
    EXPECT_TRUE(ipv6Reaches(kLanHost6));
    // (the LAN's link-local address is usable once its duplicate check is over)
    EXPECT_TRUE(eventually([&] { return ipv6Reaches(linkLocal); }));
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    // Waits for the table, so the datagrams below are not sent before the rules are in.
    EXPECT_TRUE(eventually([] { return table().contains(QLatin1String("pxn_dial_service")); }));
    EXPECT_FALSE(ipv6Reaches(kLanHost6)) << "a global IPv6 datagram left beside the tunnel";
    EXPECT_TRUE(ipv6Reaches(linkLocal)) << "link-local traffic must keep working";
    EXPECT_EQ(lanHostReached(), true) << "without the kill switch IPv4 on the LAN is not touched";

    // the user's setting lets it through, and taking it back blocks again
    EXPECT_EQ(alice.command(QStringLiteral("guard kill-switch=0 ipv6=1 lan=0 keep=0")),
              QStringLiteral("ok 0"));
    // Sent straight after the reply: the new rules must be in force by the time the ok arrives.
    EXPECT_TRUE(ipv6Reaches(kLanHost6));
    EXPECT_EQ(alice.command(QStringLiteral("guard kill-switch=0 ipv6=0 lan=0 keep=0")),
              QStringLiteral("ok 0"));
    EXPECT_FALSE(ipv6Reaches(kLanHost6));

    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([] { return !table().contains(QLatin1String("pxn_dial_service")); }));
    EXPECT_TRUE(ipv6Reaches(kLanHost6));

    // a crash with the link up leaves the guard; the next start removes it
    dialAs(alice);
    EXPECT_TRUE(eventually([] { return table().contains(QLatin1String("pxn_dial_service")); }));
    killService();
    // The rules live in the kernel, so they go on blocking when the service that made them is
    // dead.
    EXPECT_FALSE(ipv6Reaches(kLanHost6));
    startService();
    EXPECT_TRUE(eventually([] { return !table().contains(QLatin1String("pxn_dial_service")); }));
    EXPECT_TRUE(ipv6Reaches(kLanHost6));
}

TEST_F(LeakGuardSystem, TheKillSwitchHoldsFromTheDialThroughDropsAndLineChangesUntilTheDisconnect)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    Probe bob(socket(), kSecondMember, kGroupId);
    EXPECT_EQ(lanHostReached(), true);
    const QString on =
        QStringLiteral("guard kill-switch=1 ipv6=0 lan=0 keep=0 allowed=") + kBackEnd;
    // The digit after ok is 0 because nothing is blocked yet; while the switch holds, the same
    // kind of command gets "ok 1", as the LAN test shows.
    EXPECT_EQ(alice.command(on), QStringLiteral("ok 0")) << "it blocks from the first dial";
    EXPECT_EQ(lanHostReached(), true);
    // the values are checked on their exact bytes
    for (const char* bad : {"guard kill-switch=2 ipv6=0 lan=0 keep=0",
                            "guard kill-switch=1 ipv6=0 lan=0 keep=0 allowed=192.0.2.080",
                            "guard kill-switch=1 ipv6=0 lan=0 keep=0 allowed=0.0.0.0/0",
                            "guard kill-switch=1 lan=0 keep=0"}) {
        // The four cases are a value other than 0 or 1, an octet with a leading zero, a range that
        // would allow everything, and a missing ipv6 value.
        const QString answer = alice.command(QLatin1String(bad));
        EXPECT_TRUE(answer.contains(QLatin1String(" must be 0 or 1")) ||
                    answer.contains(QLatin1String("not an IPv4 address")))
            << bad << " " << answer.toStdString();
    }
    // Sent again after the refused commands, so the dial starts from a known setting.
    ASSERT_EQ(alice.command(on), QStringLiteral("ok 0"));
    EXPECT_TRUE(bob.command(QStringLiteral("guard kill-switch=0 ipv6=1 lan=1 keep=0"))
                    .contains(QLatin1String("not allowed: another user's kill switch")))
        << "another user cannot undo it before the dial either";

    const quint64 first = dialAs(alice);
    EXPECT_EQ(lanHostReached(), false) << "connected";
    // This connection is made by the client as alice, whereas lanHostReached sends as root.
    EXPECT_EQ(alice.command(QStringLiteral("tcp ") + kBackEnd + QStringLiteral(" 8080")),
              QStringLiteral("ok"));
    // arrived also accepts and closes the waiting connection, so nothing of alice's is left in the
    // queue when bob tries.
    EXPECT_TRUE(arrived(m_backEnd, 1000));
    EXPECT_EQ(bob.command(QStringLiteral("tcp ") + kBackEnd + QStringLiteral(" 8080")),
              QStringLiteral("error blocked"))
        << "the back end is open to the dialling user only";
    EXPECT_TRUE(bob.command(QStringLiteral("guard kill-switch=0 ipv6=0 lan=0 keep=0"))
                    .contains(QLatin1String("not allowed: another user's kill switch")))
        << "another user cannot lift it";
    // a lookup still works, through the link
    EXPECT_EQ(lookUp(QStringLiteral("blocked.example")), kTunnelAnswer);

    // the line drops, and the redial
    dropTheLine();
    // The dropped link is waited for first, so the next check falls in the gap between the drop
    // and the redial.
    EXPECT_TRUE(eventually([&] {
        return alice.command(QStringLiteral("status %1").arg(first)) != QStringLiteral("ok 8192 0");
    })) << "the drop";
    EXPECT_EQ(lanHostReached(), false) << "during the drop";
    const quint64 second = dialAs(alice);
    EXPECT_EQ(lanHostReached(), false) << "redialled";
    // a line change: hang up and dial the next
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(second)), QStringLiteral("ok"));
    EXPECT_EQ(lanHostReached(), false) << "between the lines";
    const quint64 third = dialAs(alice);
    EXPECT_EQ(lanHostReached(), false) << "on the next line";

    // the user's disconnect
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(third)), QStringLiteral("ok"));
    // The hangup alone leaves the block standing, as between the lines above; it is this command
    // that lifts it.
    EXPECT_EQ(alice.command(QStringLiteral("guard kill-switch=0 ipv6=0 lan=0 keep=0")),
              QStringLiteral("ok 0"));
    EXPECT_EQ(lanHostReached(), true) << "after the disconnect";
    EXPECT_TRUE(eventually([] { return !table().contains(QLatin1String("pxn_dial_service")); }));
    expectAsBefore();
}

// With lan=1 a host in a private range on the LAN side answers while the kill switch
// holds, but not on port 53: the LAN's resolver is never asked.
TEST_F(LeakGuardSystem, TheLanAllowanceOpensThePrivateRangesButNotTheirDns)
{
    const QString privateHost = QStringLiteral("192.168.77.7");
    m_lan->inLan(QStringLiteral("addr add 192.168.77.7/24 dev veth1"));
    // Puts veth0 in the same /24, so the private host is reached directly and not through the
    // default route.
    ip(QStringLiteral("addr add 192.168.77.1/24 dev veth0"));
    const int udp = m_lan->lanSocket(SOCK_DGRAM, privateHost, 9999);
    const int tcp = m_lan->lanSocket(SOCK_STREAM, privateHost, 9999);
    const int udpDns = m_lan->lanSocket(SOCK_DGRAM, privateHost, 53);
    const int tcpDns = m_lan->lanSocket(SOCK_STREAM, privateHost, 53);
    ASSERT_TRUE(udp >= 0 && tcp >= 0 && udpDns >= 0 && tcpDns >= 0);
    const auto privateReached = [&] {
        return reaches(privateHost, 9999, udp, tcp);
    };
    const auto privateDnsReached = [&] {
        return reaches(privateHost, 53, udpDns, tcpDns);
    };
    // Both ports answer before the dial, so a later difference between them comes from the rules.
    EXPECT_EQ(privateReached(), true);
    EXPECT_EQ(privateDnsReached(), true) << "before the dial nothing is blocked";

    Probe alice(socket(), kFirstMember, kGroupId);
    // through the client's own backend, as the client asks before its dial
    ASSERT_EQ(alice.command(QStringLiteral("client-guard 1 1 0 0 ") + kBackEnd),
              QStringLiteral("ok"));
    const quint64 handle = dialAs(alice);
    // The two 1s in client-guard turn on the kill switch and the LAN allowance: the private host
    // answers while kLanHost does not.
    EXPECT_EQ(privateReached(), true) << "the LAN is allowed";
    EXPECT_EQ(privateDnsReached(), false) << "its DNS is not";
    EXPECT_EQ(lanHostReached(), false) << "an address outside the private ranges is no LAN";
    EXPECT_EQ(lookUp(QStringLiteral("lan.example")), kTunnelAnswer);
    EXPECT_EQ(alice.command(QStringLiteral("tcp ") + kBackEnd + QStringLiteral(" 8080")),
              QStringLiteral("ok"))
        << "the back end the client named";
    EXPECT_TRUE(arrived(m_backEnd, 1000));

    // taken back while blocking: the LAN goes too
    ASSERT_EQ(alice.command(QStringLiteral("guard kill-switch=1 ipv6=0 lan=0 keep=0")),
              QStringLiteral("ok 1"));
    EXPECT_EQ(privateReached(), false);

    // the user's disconnect
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_EQ(alice.command(QStringLiteral("guard kill-switch=0 ipv6=0 lan=1 keep=0")),
              QStringLiteral("ok 0"));
    EXPECT_EQ(privateReached(), true);
    EXPECT_EQ(privateDnsReached(), true);
    for (const int fd : {udp, tcp, udpDns, tcpDns})
        ::close(fd);
}

TEST_F(LeakGuardSystem, AfterTheClientDiesTheBlockFollowsTheSettingAndACrashStartsBlocked)
{
    const QString on =
        QStringLiteral("guard kill-switch=1 ipv6=0 lan=0 keep=%1 allowed=") + kBackEnd;
    {
        Probe alice(socket(), kFirstMember, kGroupId);
        ASSERT_EQ(alice.command(on.arg(0)), QStringLiteral("ok 0"));
        dialAs(alice);
        alice.kill();
        // reaches sends its datagram and connection request first and then waits up to 400 ms for
        // each. The result therefore tells the state right after the kill, even if the grace
        // period ends during the wait.
        EXPECT_EQ(lanHostReached(), false) << "within the grace period";
    }
    // Comparing with true also keeps polling on nullopt, when only one of the two has got through.
    EXPECT_TRUE(eventually([&] { return lanHostReached() == true; })) << "after it, by default";
    {
        Probe alice(socket(), kFirstMember, kGroupId);
        // The new client states the whole setting again, this time with keep=1.
        ASSERT_EQ(alice.command(on.arg(1)), QStringLiteral("ok 0"));
        dialAs(alice);
        alice.kill();
    }
    // A fixed sleep, because eventually would return on its first look and could not show that the
    // block stays.
    std::this_thread::sleep_for(600ms); // twice the grace period
    EXPECT_EQ(lanHostReached(), false) << "kept when the client is gone, as asked";

    killService();
    EXPECT_EQ(lanHostReached(), false);
    startService();
    EXPECT_EQ(lanHostReached(), false) << "a start after a crash";
    // Waits once more, so a block that the new service dropped after a delay would be noticed.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(lanHostReached(), false);
    // A new client of the same user may lift the block left by the one that died.
    Probe alice(socket(), kFirstMember, kGroupId);
    EXPECT_EQ(alice.command(QStringLiteral("guard kill-switch=0 ipv6=0 lan=0 keep=0")),
              QStringLiteral("ok 0"));
    EXPECT_EQ(lanHostReached(), true);
    // With the switch off the record must go too, or the next start would find it and block again.
    EXPECT_FALSE(QFile::exists(path("state") + QStringLiteral("/kill-switch")));
}

} // namespace
} // namespace pxn::test
