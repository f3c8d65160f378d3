#pragma once

#include <QLoggingCategory>

// The platform backends' failures that their callers keep quiet about, with the
// system's reason.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
