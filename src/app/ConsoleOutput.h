#pragma once

#include <QString>
#include <cstdio>

namespace pxn {

// Writes text to stdout or stderr and flushes it: in the locale's encoding
// on Unix; on Windows as Unicode to a console, as UTF-8 to a pipe or a file
// (the ANSI code page has no room for the Chinese texts).
void writeConsole(std::FILE* stream, const QString& text);

} // namespace pxn
