/*
 * Turns Win32 error codes into text for messages; a code the system has no message for still reads
 * as "error" followed by its number.
 */
#include "platform/windows/WinError.h"

#include <windows.h>

namespace pxn {

QString windowsErrorText(unsigned long code)
{
    // FormatMessageW allocates this buffer itself, so LocalFree has to release it.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message;
    if (length > 0 && text)
        message = QString::fromWCharArray(text, qsizetype(length)).trimmed();
    if (text)
        LocalFree(text);
    if (message.isEmpty())
        message = QStringLiteral("error");
    return message + QStringLiteral(" (%1)").arg(code);
}

QString lastWindowsError()
{
    return windowsErrorText(GetLastError());
}

} // namespace pxn
