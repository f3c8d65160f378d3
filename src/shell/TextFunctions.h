#pragma once

#include <QString>

namespace pxn {

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString Md5Hex(const QString& text);

// The text without any U+0020; tabs and other white space stay.
QString removeblanks(const QString& text);

} // namespace pxn
