/*
 * Reads the answer to the expiry check, either as a bare refusal word or as fields parted by
 * colons.
 */
#include "supervision/ExpiryAnswer.h"

#include "shell/SplitRule.h"
#include "supervision/CheckMessages.h"

namespace pxn {

namespace {

constexpr int kReminderDays = 3;

} // namespace

ExpiryRefusal expiryRefusalOf(const QString& body)
{
    if (body == QLatin1String("expire"))
        return ExpiryRefusal::Expired;
    if (body == QLatin1String("useup"))
        return ExpiryRefusal::UsedUp;
    if (body == QLatin1String("error"))
        return ExpiryRefusal::Faulty;
    return ExpiryRefusal::None;
}

std::optional<QString> expiryReminderDays(const QString& body, const Texts& texts)
{
    // "remaind day:3" puts the label in slot 1 and "3" in slot 2.
    const auto pieces = splitSlots<5>(body, QStringLiteral(":"));
    if (!pieces[1].contains(texts(kRemainingDaysLabel), Qt::CaseInsensitive))
        return std::nullopt;
    // A missing or non-numeric count raises ConvertError to the caller; 3 gives a reminder, 4
    // none.
    if (StrToInt(pieces[2]) > kReminderDays)
        return std::nullopt;
    return pieces[2];
}

} // namespace pxn
