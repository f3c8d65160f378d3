/*
 * Defines the lcPlatform logging category, which drops messages below warning level by default.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "pxn.platform", QtWarningMsg)
