/*
 * Asks the system whether the stream is a console and takes a separate route for consoles and for
 * redirected output.
 */
#include "app/ConsoleOutput.h"

#include <io.h>
#include <windows.h>

namespace pxn {

void writeConsole(std::FILE* stream, const QString& text)
{
    // WriteConsoleW bypasses the stdio buffer, so text still waiting there must go out first to
    // keep the order.
    std::fflush(stream);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which leads to the UTF-8 branch.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr);
        return;
    }
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

} // namespace pxn
