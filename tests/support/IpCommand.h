#pragma once

#include <QString>
#include <QStringList>

namespace pxn::test {

// The fixed words of an ip command, split at blanks.
QStringList ipWords(const char* text);

// Runs `ip` with the given arguments, no shell, bounded in time; false with
// *error when it failed. *output, when given, receives its standard output.
bool runIpCommand(const QStringList& arguments, QString* output, QString* error);

} // namespace pxn::test
