#pragma once

#include <QString>
#include <stdexcept>

namespace pxn {

// A text that should have been a whole number. Handlers let it through, so
// the general error report shows it and the handler ends.
class ConvertError : public std::runtime_error
{
public:
    explicit ConvertError(const QString& text);
};

// The whole number a text holds (decimal, optional sign, leading blanks
// allowed); anything else raises ConvertError naming the text.
int StrToInt(const QString& text);

} // namespace pxn
