/*
 * Defines the logging categories, silent below warnings by default, with a switch for their lower
 * levels and a helper that puts a caught exception into words.
 */
#include "shell/LogCategories.h"

#include <exception>

Q_LOGGING_CATEGORY(lcShell, "pxn.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAccount, "pxn.account", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLines, "pxn.lines", QtWarningMsg)
Q_LOGGING_CATEGORY(lcVpn, "pxn.vpn", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSupervision, "pxn.supervision", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "pxn.net", QtWarningMsg)

namespace pxn {

void enableVerboseLogging()
{
    QLoggingCategory::setFilterRules(QStringLiteral("pxn.*.info=true\npxn.*.debug=true"));
}

QString currentExceptionText()
{
    try {
        // rethrow_exception must not get a null pointer, so a call outside a handler skips it and
        // reaches the last return.
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception that is not a standard one");
    }
    return QStringLiteral("no exception");
}

} // namespace pxn
