#include "shell/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace pxn {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::DelayWithMessages(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents,
                                        int(qMin<qint64>(deadline.remainingTime(), 50)));
    }
}

} // namespace pxn
