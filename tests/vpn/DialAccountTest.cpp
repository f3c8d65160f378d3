/*
 * Checks which user name and password a dial uses. localDialAccount() settles some line types at
 * once and returns nothing for the rest; for an answer in text form, dialAccountFromAnswer() looks
 * for the own-account marker, then separator A, then separator B. The answers are put together
 * from the same loaded settings that the decoder is given, so both sides agree on separators and
 * encoding.
 */
#include "shell/Decoders.h"
#include "shell/ServiceSettings.h"
#include "vpn/DialAccount.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const ServiceSettings& settings()
{
    // Loaded once, on first use, and shared by the tests as a constant. The path starts at the
    // source directory, so the working directory does not matter.
    static const ServiceSettings s =
        ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"));
    return s;
}

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("pw");

TEST(DialAccount, LineTypesThatNeedNoBackEnd)
{
    const auto own = localDialAccount(QStringLiteral("1"), kUser, kPassword);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->userName, kUser);
    EXPECT_EQ(own->password, kPassword);
    EXPECT_TRUE(own->withAccountCredentials);

    const auto realm = localDialAccount(QStringLiteral("5"), kUser, kPassword);
    ASSERT_TRUE(realm);
    // The literal holds one backslash: the realm goes in front of the user's own name.
    EXPECT_EQ(realm->userName, QStringLiteral("quorvanex05\\alice"));
    EXPECT_TRUE(realm->withAccountCredentials);

    // The type is compared as text, without trimming or conversion: "01" and " 1" would both pass
    // as 1 if they were parsed as numbers.
    for (const char* asks : {"2", "0", "8", "", "01", " 1"})
        EXPECT_FALSE(localDialAccount(QString::fromLatin1(asks), kUser, kPassword)) << asks;
}

TEST(DialAccount, AnswerForms)
{
    const ServiceSettings& s = settings();
    // The user name travels in Base64 applied twice, so the decoder has to undo it twice.
    const QString user64 = EncodeBase64(EncodeBase64(QStringLiteral("hk02vpn")));

    const DialAccount own = dialAccountFromAnswer(s.ownAccountMarker, kUser, kPassword, s);
    EXPECT_EQ(own.userName, kUser);
    EXPECT_TRUE(own.withAccountCredentials);

    const QString handed = user64 + s.separatorA + EncodeLayered(QStringLiteral("Hk02-Pass"), s.decoder);
    const DialAccount a = dialAccountFromAnswer(handed, kUser, kPassword, s);
    EXPECT_EQ(a.userName, QStringLiteral("hk02vpn"));
    EXPECT_EQ(a.password, QStringLiteral("Hk02-Pass"));
    // Both name and password came from the answer, so the flag for the user's own credentials is
    // off.
    EXPECT_FALSE(a.withAccountCredentials);

    const QString realm = QStringLiteral("realm") + s.separatorB + user64;
    const DialAccount b = dialAccountFromAnswer(realm, kUser, kPassword, s);
    EXPECT_EQ(b.userName, QStringLiteral("hk02vpn"));
    // The form with separator B carries only a user name, in its second field; the password stays
    // the user's own and the flag stays on.
    EXPECT_EQ(b.password, kPassword);
    EXPECT_TRUE(b.withAccountCredentials);

    // separator A with an empty second field falls through to separator B
    const DialAccount c = dialAccountFromAnswer(realm + s.separatorA, kUser, kPassword, s);
    EXPECT_FALSE(c.userName.isEmpty());
    EXPECT_EQ(c.password, kPassword);
    EXPECT_TRUE(c.withAccountCredentials);

    // neither separator: an empty user name, which the caller reports
    EXPECT_TRUE(dialAccountFromAnswer(QStringLiteral("garbage"), kUser, kPassword, s).userName.isEmpty());
    // the marker with a trailing line break is not the marker
    EXPECT_TRUE(dialAccountFromAnswer(s.ownAccountMarker + QLatin1Char('\n'), kUser, kPassword, s)
                    .userName.isEmpty());
}

TEST(DialAccount, RequestFieldsInOrder)
{
    const FormFields f = ipcheckFields(QStringLiteral("10.0.0.1"), kUser, kPassword, QStringLiteral("c0de"));
    // Stops the test before the indexed reads below if a field is missing.
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0].name, QStringLiteral("serverip"));
    EXPECT_EQ(f[1].name, QStringLiteral("username"));
    EXPECT_EQ(f[2].name, QStringLiteral("Upassword"));
    EXPECT_EQ(f[3].name, QStringLiteral("checkcode"));
    EXPECT_EQ(f[3].value, QStringLiteral("c0de"));
}

} // namespace
