#pragma once

#include "platform/PlatformLog.h"

#include <QLoggingCategory>

// One logging category per subsystem (the platform's comes from below) for failures the user is not
// told of (errors the windows swallow, the platform's reasons). Their messages are informational
// and off by default; QT_LOGGING_RULES="pxn.*.info=true" or the
// --verbose option turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcLines)
Q_DECLARE_LOGGING_CATEGORY(lcVpn)
Q_DECLARE_LOGGING_CATEGORY(lcSupervision)
Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace pxn {

// Turns the informational messages of every category on.
void enableVerboseLogging();

// The text of the exception being handled, for a catch (...) block.
QString currentExceptionText();

} // namespace pxn
