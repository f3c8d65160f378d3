// The kill switch's record and the rules made from a state, without root.
#include "dial-service/LeakGuard.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pxn::dial {
namespace {

TEST(LeakGuard, TheRecordComesBackAndAnythingElseInItIsIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kill-switch"));
    LeakGuardState state;
    state.uid = 64001;
    state.blocking = true;
    state.settings.killSwitch = true;
    state.settings.keepWhenGone = true;
    state.settings.allowed = {QStringLiteral("192.0.2.80"), QStringLiteral("198.51.100.7")};
    state.servers = {QStringLiteral("203.0.113.5")};
    saveLeakGuard(path, state);
    const std::optional<LeakGuardState> loaded = loadLeakGuard(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(leakGuardRules(*loaded), leakGuardRules(state));

    // what a damaged file says beyond the plain forms never reaches a rule
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("allowed 0.0.0.0/0\nallowed 192.0.2.080\nserver 1.2.3.4 } accept\n"
               "allowed 10.0.0.1;flush ruleset\n");
    file.close();
    const QByteArray rules = leakGuardRules(*loadLeakGuard(path));
    EXPECT_EQ(rules, leakGuardRules(state)) << rules.toStdString();

    // without the user it names, there is no record; a switch that does not hold has none
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("lan 1\nallowed 192.0.2.80\n");
    file.close();
    EXPECT_FALSE(loadLeakGuard(path));
    state.blocking = false;
    saveLeakGuard(path, state);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LeakGuard, NothingToHoldRemovesTheTable)
{
    LeakGuardState state;
    EXPECT_EQ(leakGuardRules(state), leakGuardRemoval());
    state.tunnels = {QStringLiteral("ppp7")};
    state.settings.allowIpv6 = true;
    EXPECT_EQ(leakGuardRules(state), leakGuardRemoval()) << "IPv6 allowed and no kill switch";
    state.settings.allowIpv6 = false;
    EXPECT_TRUE(leakGuardRules(state).contains("meta nfproto ipv6 drop"));
}

} // namespace
} // namespace pxn::dial
