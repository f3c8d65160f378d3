// The dial service for real: the program runs as root in the test's own network
// and mount namespace with the stand-ins for pppd and xl2tpd, and its clients run
// as users without rights (setpriv), through the client backend.
#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pxn::test {
namespace {

using DialServiceSystem = ServiceFixture;

// The tests drive the running service through Probe clients, which send a line of text and get a
// line back, and then look at the machine itself: routes, links, processes and files under run/.
// The usual path is a dialAs that yields a handle, later commands that quote that handle, and an
// end judged by routes() being equal to m_routesBefore again. That clean-up can finish after the
// reply, and has no reply when a client or the service is killed, so it is polled with eventually.
// Tests that need other conditions stop the service, change them, and start it again before a
// Probe connects.
TEST_F(DialServiceSystem, AMemberDialsSeesTheLinkAndHangsUpAndEverythingIsAsBefore)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    // A handle of 0 counts as a failed dial. The test stops here, because the commands below would
    // otherwise name a link that does not exist.
    ASSERT_NE(handle, 0u);

    expectLinkCarriesTheTraffic(alice, handle);

    // This has to run before the hangup, so that it looks while the link the password was used for
    // still stands.
    expectPasswordNowhere();

    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    // The handle is spent once its link is hung up: the command that a live link answers with "ok
    // 8192 0" now gets error 601.
    EXPECT_TRUE(alice.command(QStringLiteral("status %1").arg(handle))
                    .startsWith(QLatin1String("error 601")));
}

TEST_F(DialServiceSystem, SomeoneOutsideTheGroupIsRefusedWithItsName)
{
    // std::nullopt stands where the members pass kGroupId, so this client runs without the group.
    Probe outsider(socket(), kOutsider, std::nullopt);
    // The connection itself is accepted and the greeting already carries allowed=0; the refusal
    // comes as the answer to the first command.
    EXPECT_EQ(outsider.greeting(), QStringLiteral("connected allowed=0 group=pxndial"));
    const QString answer = outsider.command(QStringLiteral("entry Line1 ") + kServer);
    EXPECT_TRUE(answer.startsWith(QLatin1String("error 5 not allowed"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QLatin1String("\"pxndial\""))) << answer.toStdString();
    // and that was all: the session ended with the refusal
    EXPECT_TRUE(
        outsider.command(QStringLiteral("dial Line1 a b")).startsWith(QLatin1String("error ")));
}

TEST_F(DialServiceSystem, AnotherUserCanNeitherHangUpNorReadTheLink)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    Probe bob(socket(), kSecondMember, kGroupId);
    EXPECT_EQ(bob.greeting(), QStringLiteral("connected allowed=1 group=pxndial"));
    // Each verb must give error 601, the same number a handle already hung up gives, so the answer
    // does not tell bob that the link exists.
    for (const char* verb : {"hangup", "status", "stats"}) {
        const QString answer =
            bob.command(QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(handle));
        EXPECT_TRUE(answer.startsWith(QLatin1String("error 601 "))) << verb << answer.toStdString();
    }
    // nor dial alice's entry: bob's phonebook is his own
    EXPECT_TRUE(
        bob.command(QStringLiteral("dial Line1 bob x")).startsWith(QLatin1String("error 623 ")));
    // An error to bob is not enough. His hangup must also have had no effect, so the owner's
    // status and the default route are checked before she hangs up herself.
    EXPECT_EQ(alice.command(QStringLiteral("status %1").arg(handle)), QStringLiteral("ok 8192 0"));
    EXPECT_TRUE(tunnelIsDefault());
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
}

TEST_F(DialServiceSystem, AClientThatDiesHasItsLinkHungUp)
{
    auto alice = std::make_unique<Probe>(socket(), kFirstMember, kGroupId);
    dialAs(*alice);
    ASSERT_TRUE(tunnelIsDefault());
    // No hangup is sent, so the service has to notice the loss of its client and act on its own.
    alice->kill();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    // and the record of what it changed is empty again
    EXPECT_TRUE(eventually([&] { return QFileInfo(path("run/links")).size() == 0; }));
}

TEST_F(DialServiceSystem, RoutesAndDnsServersAClientSetGoWhenItDies)
{
    auto alice = std::make_unique<Probe>(socket(), kFirstMember, kGroupId);
    dialAs(*alice);
    // With -o, ip prints one line per link that begins with its index, such as "5: veth0@...", so
    // the part before the first colon is the index.
    const QString index = ip(QStringLiteral("-o link show veth0")).section(u':', 0, 0);
    const auto number = [](const char* dotted) {
        return QString::number(::inet_addr(dotted));
    };
    const QString route =
        QStringLiteral("%1 %2 %3 %4")
            .arg(number("198.18.0.0"), number("255.255.0.0"), number("192.0.2.254"), index);
    EXPECT_EQ(alice->command(QStringLiteral("route-add ") + route), QStringLiteral("ok"));
    EXPECT_TRUE(routes().contains(QLatin1String("198.18.0.0/16 via 192.0.2.254 dev veth0")))
        << routes().toStdString();
    // nobody else takes it away, nor a route of the machine's own
    Probe bob(socket(), kSecondMember, kGroupId);
    EXPECT_TRUE(
        bob.command(QStringLiteral("route-del ") + route).contains(QLatin1String("not allowed")));
    // Destination 0 with mask 0 is the default route. Alice did not add it, so owning another
    // route must not let her remove it.
    const QString defaultRoute = QStringLiteral("0 0 %1 %2").arg(number("192.0.2.254"), index);
    EXPECT_TRUE(alice->command(QStringLiteral("route-del ") + defaultRoute)
                    .contains(QLatin1String("not allowed")));
    // Both refusals must have left the route in place, which the error texts alone do not show.
    EXPECT_TRUE(routes().contains(QLatin1String("198.18.0.0/16 via 192.0.2.254 dev veth0")));
    EXPECT_EQ(alice->command(QStringLiteral("dns-set ppp7 192.0.2.60,192.0.2.61")),
              QStringLiteral("ok"));
    EXPECT_EQ(alice->command(QStringLiteral("dns-read ppp7")),
              QStringLiteral("ok 192.0.2.60,192.0.2.61"));
    // dns-read only shows what the service reports; the file shows what lookups on the machine
    // will use.
    QFile resolver(QStringLiteral("/etc/resolv.conf"));
    ASSERT_TRUE(resolver.open(QIODevice::ReadOnly));
    EXPECT_TRUE(resolver.readAll().contains("192.0.2.60"));
    resolver.close();

    // Neither a route-del nor a second dns-set goes before this, so the route and the servers must
    // both be undone without the client's help.
    alice->kill();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    // The file is opened anew on each try, so a replaced file is seen too, and a failed open just
    // means another try. The whole content is compared, so one leftover line fails.
    EXPECT_TRUE(eventually([&] {
        QFile f(QStringLiteral("/etc/resolv.conf"));
        return f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray(kResolverFile);
    }));
}

TEST_F(DialServiceSystem, APppdThatHadToBeKilledHasItsDefaultRoutePutBack)
{
    stopService();
    // it takes no notice of SIGTERM, so it cannot put the default route back itself
    startService(QStringLiteral("ignoreterm|"));
    Probe alice(socket(), kFirstMember, kGroupId);
    const quint64 handle = dialAs(alice);
    // Without this, the comparison after the hangup could pass although no default route was ever
    // moved and put back.
    ASSERT_TRUE(tunnelIsDefault());
    EXPECT_EQ(alice.command(QStringLiteral("hangup %1").arg(handle)), QStringLiteral("ok"));
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
}

TEST_F(DialServiceSystem, AServiceStartedAfterOneThatDiedUndoesWhatItLeft)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    dialAs(alice);
    ASSERT_TRUE(tunnelIsDefault());
    killService();
    // the link outlives the service that made it
    EXPECT_TRUE(tunnelIsDefault());
    startService();
    // Alice sends nothing after the kill, so the undoing can only come from the new service's
    // start.
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    // The routes could match while the device is still there, so ppp7 is looked for separately.
    EXPECT_FALSE(ip(QStringLiteral("-o link show")).contains(QLatin1String("ppp7")));
}

TEST_F(DialServiceSystem, AnL2tpDialCarriesTheTrafficAndAServiceRestartCleansItUp)
{
    Probe alice(socket(), kFirstMember, kGroupId);
    // The check is expected to pass before the dial; the last test shows its answer when L2TP is
    // refused.
    EXPECT_EQ(alice.command(QStringLiteral("l2tp-check")), QStringLiteral("ok"));
    const quint64 handle = dialAs(alice, QStringLiteral("entry-l2tp"));
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(processNamed("fake_xl2tpd"));
    expectLinkCarriesTheTraffic(alice, handle);
    // One L2TP link has exactly one directory here. The restart below must bring the count back to
    // zero.
    EXPECT_EQ(QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    expectPasswordNowhere();

    // the service dies with the link up; the next one ends xl2tpd and its pppd
    killService();
    EXPECT_TRUE(tunnelIsDefault());
    startService();
    EXPECT_TRUE(eventually([&] { return routes() == m_routesBefore; })) << routes().toStdString();
    EXPECT_FALSE(ip(QStringLiteral("-o link show")).contains(QLatin1String("ppp7")));
    // Routes and device can be gone while the daemon still runs, so its process is polled for by
    // name.
    EXPECT_TRUE(eventually([&] { return !processNamed("fake_xl2tpd"); }));
    EXPECT_TRUE(eventually([&] {
        return QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    })) << QDir(path("run/l2tp"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .join(u' ')
               .toStdString();
}

TEST_F(DialServiceSystem, WithoutTheKernelModuleL2tpIsRefusedWithTheReason)
{
    stopService();
    // The directory goes while no service runs, so the one started next does not see it even at
    // its start.
    QDir(path("module")).removeRecursively();
    startService();
    Probe alice(socket(), kFirstMember, kGroupId);
    const QString answer = alice.command(QStringLiteral("l2tp-check"));
    EXPECT_TRUE(answer.startsWith(QLatin1String("error 1 ")) &&
                answer.contains(QLatin1String("l2tp_ppp")))
        << answer.toStdString();
    // Making the entry still succeeds without the module; it is the dial that fails, with error
    // 633.
    EXPECT_EQ(alice.command(QStringLiteral("entry-l2tp Line1 ") + kServer), QStringLiteral("ok"));
    EXPECT_TRUE(alice.command(QStringLiteral("dial Line1 alice x"))
                    .startsWith(QLatin1String("error 633 ")));
}

} // namespace
} // namespace pxn::test
