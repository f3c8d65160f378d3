#pragma once

#include "shell/Language.h"
#include "shell/StrToInt.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace pxn {

enum class ExpiryRefusal
{
    None,
    Expired,
    UsedUp,
    Faulty
};

// "expire", "useup" and "error", each compared as the whole body.
ExpiryRefusal expiryRefusalOf(const QString& body);

// The days piece as received when the body is "label:days" with the
// remaining-days label of the language (ignoring case) and at most 3 days;
// nullopt otherwise. ConvertError when the label matches but the days are no
// whole number.
std::optional<QString> expiryReminderDays(const QString& body, const Texts& texts);

} // namespace pxn
