#pragma once

#include <QString>

namespace pxn {

// Whether dir exists and is writable, or the nearest existing folder above it
// is, so it could be created.
bool writableOrCreatable(const QString& dir);

} // namespace pxn
