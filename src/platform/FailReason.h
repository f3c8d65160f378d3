#pragma once

#include <QString>

namespace pxn {

// The failure path of calls that answer false and say why through an optional
// reason: "return fail(why, text);".
inline bool fail(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace pxn
