#pragma once

#include <QString>

namespace pxn {

// The system's own message for a Win32 error code, with the number, e.g.
// "Access denied. (5)".
QString windowsErrorText(unsigned long code);
// The same for GetLastError().
QString lastWindowsError();

// Sets *why when the caller asked why.
inline void tellWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace pxn
