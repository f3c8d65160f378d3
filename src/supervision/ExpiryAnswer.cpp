#include "supervision/ExpiryAnswer.h"

#include "shell/SplitRule.h"
#include "supervision/CheckMessages.h"

namespace pxn {

namespace {

constexpr int kReminderDays = 3;

} // namespace

int StrToInt(const QString& text)
{
    // leading blanks are skipped, anything after the digits is not a number
    bool whole = !text.isEmpty() && !text.back().isSpace();
    const int value = whole ? text.toInt(&whole) : 0;
    if (!whole)
        throw ConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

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
    const auto pieces = splitSlots<5>(body, QStringLiteral(":"));
    if (!pieces[1].contains(texts(kRemainingDaysLabel), Qt::CaseInsensitive))
        return std::nullopt;
    if (StrToInt(pieces[2]) > kReminderDays)
        return std::nullopt;
    return pieces[2];
}

} // namespace pxn
