/*
 * Decides which user name and password an entry dials with. The line type alone settles some
 * cases; for the others ipcheckFields builds the request and dialAccountFromAnswer reads the
 * reply. The flag in each result says whether the subscriber's own login is used, which later
 * selects the connected timers.
 */
#include "vpn/DialAccount.h"

#include "shell/Decoders.h"
#include "shell/ServiceSettings.h"
#include "shell/SplitRule.h"

namespace pxn {

std::optional<DialAccount> localDialAccount(const QString& lineType, const QString& loginUser,
                                            const QString& loginPassword)
{
    if (lineType == QLatin1String("1"))
        return DialAccount{loginUser, loginPassword, true};
    static const QStringList realmTypes = {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                           QStringLiteral("6"), QStringLiteral("7")};
    // Type "4" with login "user1" gives the realm prefix ending in "04", a backslash and "user1".
    if (realmTypes.contains(lineType))
        return DialAccount{QStringLiteral("quorvanex0") + lineType + QLatin1Char('\\') + loginUser,
                           loginPassword, true};
    return std::nullopt;
}

DialAccount dialAccountFromAnswer(const QString& answer, const QString& loginUser,
                                  const QString& loginPassword, const ServiceSettings& settings)
{
    if (answer == settings.ownAccountMarker)
        return {loginUser, loginPassword, true};
    // A filled slot 2 marks a handed-out account, so this test must come before the realm form,
    // which takes whatever is left.
    const auto handedOut = splitSlots<5>(answer, settings.separatorA);
    if (!handedOut[2].isEmpty())
        return {DecodeBase64(DecodeBase64(handedOut[1])),
                DecodeLayered(handedOut[2], settings.decoder), false};
    // Only the name comes from the answer; the password stays the subscriber's.
    const auto realm = splitSlots<5>(answer, settings.separatorB);
    return {DecodeBase64(DecodeBase64(realm[2])), loginPassword, true};
}

FormFields ipcheckFields(const QString& serverAddress, const QString& loginUser,
                         const QString& loginPassword, const QString& checkCode)
{
    return {{QStringLiteral("serverip"), serverAddress},
            {QStringLiteral("username"), loginUser},
            {QStringLiteral("Upassword"), loginPassword},
            {QStringLiteral("checkcode"), checkCode}};
}

} // namespace pxn
