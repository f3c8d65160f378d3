/*
 * Defines the service's logging category and prints a LogSubject as the start of a journal line,
 * such as "session 7, uid 1000:"; a subject with nothing known prints nothing.
 */
#include "dial-service/ServiceLog.h"

#include <QStringList>

Q_LOGGING_CATEGORY(lcDialService, "pxn.dial-service", QtInfoMsg)

namespace pxn::dial {

QDebug operator<<(QDebug debug, const LogSubject& subject)
{
    QStringList parts;
    if (subject.session)
        parts << QStringLiteral("session %1").arg(*subject.session);
    if (subject.uid)
        parts << QStringLiteral("uid %1").arg(*subject.uid);
    if (subject.handle)
        parts << QStringLiteral("handle %1").arg(*subject.handle);
    if (parts.isEmpty())
        return debug;
    // Restores the stream's quoting on return, so noquote does not carry over to what the caller
    // prints next.
    const QDebugStateSaver saver(debug);
    debug.noquote() << parts.join(QStringLiteral(", ")) + QLatin1Char(':');
    return debug;
}

} // namespace pxn::dial
