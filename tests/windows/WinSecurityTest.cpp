// Who the process runs as, and the secrets only that user reads back.

#include "platform/windows/DpapiSecretProtector.h"
#include "platform/windows/WinUserIdentity.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// Checks that the user's SID has the form of an account's and comes out the same twice, and that a
// DPAPI-protected secret returns unchanged or not at all. unprotect must answer nullopt for a blob
// that is altered, cut short, empty or foreign. The foreign one comes from a helper that calls
// CryptProtectData as the same user but without entropy, so being the right user is not enough.
TEST(WinUserIdentity, NamesTheTokensUserAsASid)
{
    const WinUserIdentity identity;
    QString error;
    const QString sid = identity.GetCurrentUserSidString(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // a user's SID, not a service's or the system's
    EXPECT_TRUE(QRegularExpression(u"^S-1-5-21(-\\d+){4}$"_s).match(sid).hasMatch()) << sid.toStdString();
    EXPECT_EQ(identity.GetCurrentUserSidString(), sid);
}

QByteArray protectedByAnotherProgram(const QByteArray& secret)
{
    // DATA_BLOB has no const form; CryptProtectData only reads its input, so the cast changes
    // nothing in secret.
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    // DPAPI allocates the output, so the bytes are copied before LocalFree releases them.
    const QByteArray blob(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return blob;
}

TEST(DpapiSecretProtector, ReadsBackOnlyWhatItProtected)
{
    DpapiSecretProtector protector;
    // Holds non-ASCII bytes and a zero in the middle: code that treated it as a C string would
    // lose "tail".
    const QByteArray secret = "p\xC3\xA4ssw\xC3\xB6rd\0tail"_ba;
    QString error;
    const QByteArray blob = protector.protect(secret, &error);
    ASSERT_FALSE(blob.isEmpty()) << error.toStdString();
    EXPECT_FALSE(blob.contains("ssw")) << "the clear text is not in the blob";
    EXPECT_EQ(protector.unprotect(blob), secret);
    // An empty secret is a valid one and comes back empty, unlike an empty blob, which gives
    // nullopt below.
    EXPECT_EQ(protector.unprotect(protector.protect(QByteArray())), QByteArray());

    QByteArray altered = blob;
    altered[altered.size() - 1] = char(altered.at(altered.size() - 1) ^ 0x01);
    EXPECT_EQ(protector.unprotect(altered), std::nullopt);
    EXPECT_EQ(protector.unprotect(blob.left(blob.size() / 2)), std::nullopt);
    EXPECT_EQ(protector.unprotect("not a blob at all"_ba), std::nullopt);
    EXPECT_EQ(protector.unprotect(QByteArray()), std::nullopt);
    // the same user's blob from a program without this one's entropy
    const QByteArray foreign = protectedByAnotherProgram(secret);
    ASSERT_FALSE(foreign.isEmpty());
    EXPECT_EQ(protector.unprotect(foreign), std::nullopt);
}

} // namespace
} // namespace pxn
