#include "shell/StrToInt.h"

namespace pxn {

namespace {

std::string notAnInteger(const QString& text)
{
    const QString message =
        QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value");
    return message.toStdString();
}

} // namespace

ConvertError::ConvertError(const QString& text) : std::runtime_error(notAnInteger(text)) {}

int StrToInt(const QString& text)
{
    // leading blanks are skipped; anything after the digits, a blank too,
    // makes it no number
    bool whole = !text.isEmpty() && !text.back().isSpace();
    const int value = whole ? text.toInt(&whole, 10) : 0;
    if (!whole)
        throw ConvertError(text);
    return value;
}

} // namespace pxn
