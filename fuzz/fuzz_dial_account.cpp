// The dial-account answer: only the exact marker names the own account, a
// handed-out account is recognised only with its second field present, and
// accounts encoded as the back end encodes them come back unchanged. The
// line types that need no back end are exactly 1 and 3 to 7.
#include "FuzzCheck.h"
#include "shell/Decoders.h"
#include "shell/ServiceSettings.h"
#include "shell/SplitRule.h"
#include "vpn/DialAccount.h"

using namespace pxn;

namespace {

const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");

// The marker and the two separators are three different texts, so the forms of answer can be told
// apart.
ServiceSettings makeSettings()
{
    ServiceSettings s;
    s.ownAccountMarker = QStringLiteral("7k2m9q4w8e1r5t3y6u0i2o4p8a1s3d5f");
    s.separatorA = QStringLiteral("9f2c4e6a8b1d3f5e7c9a0b2d4f6e8a1c");
    s.separatorB = QStringLiteral("3b5d7f9e1c2a4b6d8f0e3c5a7b9d1f2e");
    s.decoder = {{5, 7, 3}, {4, 6, 5, 3}, 3};
    return s;
}

// True when each character fits in one byte, the form fromBytes gives; empty text passes.
bool isByteText(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ServiceSettings settings = makeSettings();
    const QString answer = fuzz::text(data, size);

    const DialAccount account = dialAccountFromAnswer(answer, kUser, kPassword, settings);
    if (answer == settings.ownAccountMarker) {
        FUZZ_CHECK(account.userName == kUser && account.password == kPassword);
        FUZZ_CHECK(account.withAccountCredentials);
    }
    FUZZ_CHECK(isByteText(account.userName));
    // Without the flag the account was handed out: its password is the second piece, decoded, and
    // that piece may not be empty.
    if (!account.withAccountCredentials) {
        const auto pieces = splitSlots<5>(answer, settings.separatorA);
        FUZZ_CHECK(!pieces[2].isEmpty());
        FUZZ_CHECK(account.password == DecodeLayered(pieces[2], settings.decoder));
    } else if (answer != settings.ownAccountMarker) {
        // Any other answer may change the user name but keeps the own password, as the realm case
        // below shows.
        FUZZ_CHECK(account.password == kPassword);
    }

    // The input's bytes as a user name and a password, encoded by the back end's rules.
    const QByteArrayView raw = fuzz::bytes(data, size);
    // The first zero byte parts user name from password, and both must be non-empty: "ab", zero,
    // "c" has cut 2 and size 4 and is used, while "ab", zero ends at size 3 and is skipped. Later
    // zero bytes belong to the password.
    const qsizetype cut = raw.indexOf('\0');
    if (cut > 0 && cut + 1 < raw.size()) {
        const QString user = fromBytes(raw.first(cut).toByteArray());
        const QString password = fromBytes(raw.sliced(cut + 1).toByteArray());
        // The user name is wrapped in Base64 twice, whereas the password goes through
        // EncodeLayered once.
        const QString wrappedUser = EncodeBase64(EncodeBase64(user));
        const DialAccount handedOut = dialAccountFromAnswer(
            wrappedUser + settings.separatorA + EncodeLayered(password, settings.decoder), kUser,
            kPassword, settings);
        FUZZ_CHECK(!handedOut.withAccountCredentials);
        FUZZ_CHECK(handedOut.userName == user && handedOut.password == password);

        // The realm form carries only a user name after separatorB, so the result pairs that name
        // with the own password and keeps the flag set.
        const DialAccount realm = dialAccountFromAnswer(QStringLiteral("realm") + settings.separatorB +
                                                            wrappedUser,
                                                        kUser, kPassword, settings);
        FUZZ_CHECK(realm.withAccountCredentials);
        FUZZ_CHECK(realm.userName == user && realm.password == kPassword);
    }

    // Two characters are enough to tell the type "1" from longer text such as "10", which must be
    // refused.
    const QString lineType = answer.left(2);
    const auto local = localDialAccount(lineType, kUser, kPassword);
    // The comparison goes by text, so "35" also lies between "3" and "7"; the length test keeps it
    // out.
    const bool needsNoBackEnd = lineType.size() == 1 && (lineType == QLatin1String("1") ||
                                                         (lineType >= QLatin1String("3") &&
                                                          lineType <= QLatin1String("7")));
    FUZZ_CHECK(local.has_value() == needsNoBackEnd);
    // A local account may put something before the own user name, but must end with it and use the
    // own password.
    if (local)
        FUZZ_CHECK(local->password == kPassword && local->userName.endsWith(kUser));
    return 0;
}
