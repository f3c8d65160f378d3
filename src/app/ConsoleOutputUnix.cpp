/*
 * Converts the text for stdio, where fputs stops at an embedded null character.
 */
#include "app/ConsoleOutput.h"

namespace pxn {

void writeConsole(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace pxn
