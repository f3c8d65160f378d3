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
    bool whole = false;
    const int value = text.toInt(&whole, 10);
    if (!whole)
        throw ConvertError(text);
    return value;
}

} // namespace pxn
