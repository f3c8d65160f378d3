#include "account/AccountHashes.h"
#include "account/DirectoryAnswer.h"
#include "shell/ServiceSettings.h"
#include "shell/TextFunctions.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(DirectoryAnswer, TakesTheFiveFieldsApart)
{
    const auto a = DirectoryAnswer::parse(
        QStringLiteral("203.0.113.7-198.51.100.1|6.8-3|127.0.0.1:8080|(http://dl.example/x.exe)|2"));
    EXPECT_EQ(a.clientPublicIp, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(a.bypassRouteAddress, QStringLiteral("198.51.100.1"));
    EXPECT_EQ(a.latestVersion, QStringLiteral("6.8"));
    EXPECT_EQ(a.updateMode, QStringLiteral("3"));
    EXPECT_EQ(a.serviceNode, QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(a.updateUrl, QStringLiteral("http://dl.example/x.exe"));
    EXPECT_EQ(a.ipChangeAllowed, QStringLiteral("2"));
}

TEST(DirectoryAnswer, UnbracketedAddressAndEmptyFirstField)
{
    EXPECT_EQ(DirectoryAnswer::parse(QStringLiteral("a-b|6.7-1|node|http://x/|1")).updateUrl,
              QStringLiteral("http://x/"));
    // an empty first field moves every later field one slot forward
    const auto shifted = DirectoryAnswer::parse(QStringLiteral("|6.7-1|node|(u)|2"));
    EXPECT_EQ(shifted.clientPublicIp, QStringLiteral("6.7"));
    EXPECT_EQ(shifted.bypassRouteAddress, QStringLiteral("1"));
    EXPECT_EQ(shifted.latestVersion, QStringLiteral("node"));
    EXPECT_EQ(shifted.serviceNode, QStringLiteral("(u)"));
    EXPECT_EQ(shifted.updateUrl, QStringLiteral("2"));
    EXPECT_EQ(shifted.ipChangeAllowed, QString());
}

TEST(AccountHashes, FollowTheFormulas)
{
    const ServiceSettings s = ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"));
    const QString user = QStringLiteral("alice"), pass = QStringLiteral("secret");
    const QString uh = userHashOf(user, s), ph = passwordHashOf(pass, s);
    EXPECT_EQ(uh, Md5Hex(Md5Hex(user) + s.userHashSalt));
    EXPECT_EQ(ph, Md5Hex(Md5Hex(pass) + s.passwordHashSalt));
    EXPECT_EQ(viewStrOf(user, pass), Md5Hex(Md5Hex(Md5Hex(user + pass)).mid(10)).left(8));
    EXPECT_EQ(viewStrOf(user, pass).size(), 8);
    const CheckKeys keys = checkKeysOf(uh, ph, s);
    EXPECT_EQ(keys.key1, Md5Hex(uh + ph + s.checkKey1Salt));
    EXPECT_EQ(keys.key2, Md5Hex(keys.key1 + s.checkKey2Salt));
    EXPECT_EQ(checkCodeOf(keys, s), Md5Hex(keys.key1 + s.checkCodeSalt + keys.key2));
}

} // namespace
