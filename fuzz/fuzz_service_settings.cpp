// The service settings file: a file is either refused with a reason or every
// value has its shape; the accepted settings written out again read back the
// same.
#include "FuzzCheck.h"
#include "shell/ServiceSettings.h"

#include <QStringList>

using namespace pxn;

namespace {

// Joins the numbers with commas and puts none at the end, so 3, 5 and 12 become "3,5,12". An empty
// list gives an empty string, which leaves the key with nothing after its equals sign.
QString numbers(const auto& list)
{
    QStringList parts;
    for (int n : list)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

// Values go in unquoted and unescaped, so the round trip holds only if parse() accepts nothing
// that its own syntax would read differently on a second pass. A new setting has to be added here
// as well, since same() compares mainly through this text.
QByteArray written(const ServiceSettings& s)
{
    const QString text =
        QStringLiteral("[nodes]\ndirectory_primary=") + s.directoryPrimary +
        QStringLiteral("\ndirectory_fallback=") + s.directoryFallback +
        QStringLiteral("\nbanner_host=") + s.bannerHost + QStringLiteral("\ncard_shop_url=") +
        s.cardShopUrl + QStringLiteral("\ncustomer_service_url=") + s.customerServiceUrl +
        QStringLiteral("\nselfservice_host=") + s.selfServiceHost +
        QStringLiteral("\n[salts]\nuser_hash=") + s.userHashSalt +
        QStringLiteral("\npassword_hash=") + s.passwordHashSalt +
        QStringLiteral("\ncheck_key1=") + s.checkKey1Salt + QStringLiteral("\ncheck_key2=") +
        s.checkKey2Salt + QStringLiteral("\ncheck_code=") + s.checkCodeSalt +
        QStringLiteral("\n[decoder]\nshuffled_segments=") + numbers(s.decoder.shuffledSegments) +
        QStringLiteral("\nlayered_segments=") + numbers(s.decoder.layeredSegments) +
        QStringLiteral("\nlayered_prefix=") + QString::number(s.decoder.layeredPrefix) +
        QStringLiteral("\n[answers]\nown_account_marker=") + s.ownAccountMarker +
        QStringLiteral("\nseparator_a=") + s.separatorA + QStringLiteral("\nseparator_b=") +
        s.separatorB + QStringLiteral("\nheartbeat_marker=") + s.heartbeatMarker +
        QStringLiteral("\nview_token=") + s.viewToken + QStringLiteral("\n[http]\ncodepage=") +
        QString::fromLatin1(s.codePage) + QLatin1Char('\n');
    return text.toUtf8();
}

// Equal text covers the settings that written() puts out; the two segment lists are compared once
// more as values.
bool same(const ServiceSettings& a, const ServiceSettings& b)
{
    return written(a) == written(b) && a.decoder.shuffledSegments == b.decoder.shuffledSegments &&
           a.decoder.layeredSegments == b.decoder.layeredSegments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QStringLiteral("service.ini");
    ServiceSettings s;
    try {
        s = ServiceSettings::parse(fuzz::bytes(data, size).toByteArray(), name);
    } catch (const ServiceSettingsError& e) {
        // A refusal has to name the file it was given, at the very start of the message. It is a
        // valid outcome, so the run ends there.
        FUZZ_CHECK(QString::fromUtf8(e.what()).startsWith(name));
        return 0;
    }
    // The lengths are exact: a file whose salt is one character longer or shorter must have been
    // refused above.
    FUZZ_CHECK(s.userHashSalt.size() == 4 && s.passwordHashSalt.size() == 5);
    FUZZ_CHECK(s.checkKey1Salt.size() == 7 && s.checkKey2Salt.size() == 7);
    FUZZ_CHECK(s.checkCodeSalt.size() == 3);
    FUZZ_CHECK(s.ownAccountMarker.size() == 32 && s.separatorA.size() == 32 &&
               s.separatorB.size() == 32 && s.viewToken.size() == 14);
    FUZZ_CHECK(!s.heartbeatMarker.isEmpty() && !s.codePage.isEmpty());
    // An empty list passes, because the loop then has nothing to test.
    for (int n : s.decoder.shuffledSegments)
        FUZZ_CHECK(n >= 1 && n <= 1000);
    for (int n : s.decoder.layeredSegments)
        FUZZ_CHECK(n >= 1 && n <= 1000);
    FUZZ_CHECK(s.decoder.layeredPrefix >= 0 && s.decoder.layeredPrefix <= 999);

    // Stands outside the try block on purpose: settings already accepted must not be refused when
    // written out, so an exception here escapes and the fuzzer reports it.
    const ServiceSettings again = ServiceSettings::parse(written(s), name);
    FUZZ_CHECK(same(again, s));
    return 0;
}
