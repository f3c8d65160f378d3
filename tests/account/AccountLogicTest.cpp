/*
 * Checks how the directory's one-line answer is split into fields and how the account hashes are
 * derived. The parser tests feed literal answers and compare the resulting fields. The hash tests
 * work in two ways: one rebuilds the formulas from Md5Hex with the salts loaded from the settings
 * file, the other compares with fixed digests under salts set in the test. The first fails when
 * the order of a formula changes, the second also when the digest itself or the encoding of the
 * text does.
 */
#include "account/AccountHashes.h"
#include "account/DirectoryAnswer.h"
#include "shell/ServiceSettings.h"
#include "shell/TextFunctions.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(DirectoryAnswer, TakesTheFiveFieldsApart)
{
    // The first two parts between the bars hold two values each, joined by a hyphen, so five parts
    // give seven fields: "6.8-3" becomes version 6.8 and mode 3.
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
    // With the first part gone, "6.7-1" is split into the address pair, and "(u)" keeps its
    // brackets because they are stripped from the update address, not from the service node.
    EXPECT_EQ(shifted.clientPublicIp, QStringLiteral("6.7"));
    EXPECT_EQ(shifted.bypassRouteAddress, QStringLiteral("1"));
    EXPECT_EQ(shifted.latestVersion, QStringLiteral("node"));
    EXPECT_EQ(shifted.serviceNode, QStringLiteral("(u)"));
    EXPECT_EQ(shifted.updateUrl, QStringLiteral("2"));
    // Four parts remain, so the fifth has nothing to take.
    EXPECT_EQ(shifted.ipChangeAllowed, QString());
}

TEST(AccountHashes, FollowTheFormulas)
{
    const ServiceSettings s = ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"));
    const QString user = QStringLiteral("alice"), pass = QStringLiteral("secret");
    const QString uh = userHashOf(user, s), ph = passwordHashOf(pass, s);
    EXPECT_EQ(uh, Md5Hex(Md5Hex(user) + s.userHashSalt));
    EXPECT_EQ(ph, Md5Hex(Md5Hex(pass) + s.passwordHashSalt));
    // mid(10) counts from zero: it drops ten of the 32 hex digits and hashes the other 22.
    EXPECT_EQ(viewStrOf(user, pass), Md5Hex(Md5Hex(Md5Hex(user + pass)).mid(10)).left(8));
    EXPECT_EQ(viewStrOf(user, pass).size(), 8);
    const CheckKeys keys = checkKeysOf(uh, ph, s);
    EXPECT_EQ(keys.key1, Md5Hex(uh + ph + s.checkKey1Salt));
    // The second key builds on the first, and the check code takes in both.
    EXPECT_EQ(keys.key2, Md5Hex(keys.key1 + s.checkKey2Salt));
    EXPECT_EQ(checkCodeOf(keys, s), Md5Hex(keys.key1 + s.checkCodeSalt + keys.key2));
}

// Worked out from the written formulas with an independent MD5 tool (python3
// hashlib over the UTF-8 bytes), not with the functions under test; the salts
// are set here so the answers do not follow the shipped settings file.
TEST(AccountHashes, KnownAnswers)
{
    ServiceSettings s;
    s.userHashSalt = QStringLiteral("kqzm");
    s.passwordHashSalt = QStringLiteral("vhtrw");
    s.checkKey1Salt = QStringLiteral("lpqmwzt");
    s.checkKey2Salt = QStringLiteral("rnbxcvd");
    s.checkCodeSalt = QStringLiteral("417");

    struct Case
    {
        const char* label;
        QString actual;
        const char* expected;
    };
    const QString uh = userHashOf(QStringLiteral("alice"), s);
    const QString ph = passwordHashOf(QStringLiteral("secret"), s);
    const CheckKeys keys = checkKeysOf(uh, ph, s);
    // The rows with Chinese text pin the encoding: another code page would change their digests
    // while the ASCII rows still passed.
    const Case cases[] = {
        // md5(md5("alice") + "kqzm")
        {"UserHash alice", uh, "a805412323f36710b314daa65c901563"},
        {"UserHash 张三 (UTF-8)", userHashOf(QStringLiteral("张三"), s), "5885be60964e2d8ba67cd6518a84e05c"},
        // md5(md5("secret") + "vhtrw")
        {"PasswordHash secret", ph, "c25aece3de88fff45787b9e8479ee07f"},
        {"PasswordHash with a blank", passwordHashOf(QStringLiteral("p@ss word"), s),
         "989a80f3fecd2728ade5c1ebe4ba3061"},
        // h1 = md5("alicesecret") = c4e31313222cf05fcdd1fc068af5570e,
        // h2 = md5(h1) from digit 11 = 55e8fb37d40280e42894e9, first 8 of md5(h2)
        {"ViewStr alice/secret", viewStrOf(QStringLiteral("alice"), QStringLiteral("secret")), "30af4034"},
        {"ViewStr 张三/密码1", viewStrOf(QStringLiteral("张三"), QStringLiteral("密码1")), "b9252d31"},
        // md5(UserHash + PasswordHash + "lpqmwzt")
        {"CheckKey1", keys.key1, "0b9e0637f66316a3abdf0f034122a58a"},
        // md5(CheckKey1 + "rnbxcvd")
        {"CheckKey2", keys.key2, "260c74ceb3fe41d9c0b188af88590094"},
        // md5(CheckKey1 + "417" + CheckKey2)
        {"CheckCode", checkCodeOf(keys, s), "eda2eec2f48491e7e46b7cdbcb0ea0cf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, QString::fromLatin1(c.expected)) << c.label;
}

} // namespace
