#include "shell/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace pxn {

bool Clock::DelayWithMessages(int ms)
{
    if (m_closing) {
        // the close sequence's own wait: nothing may run inside it
        sleepWithoutMessages(ms);
        return true;
    }
    waitWithMessages(ms);
    return !m_closing;
}

bool Clock::processMessages()
{
    if (m_closing)
        return false;
    QCoreApplication::processEvents();
    return !m_closing;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::waitWithMessages(int ms)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // wakes the blocking message wait below when the time is up
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!closing()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // in slices: where a handled message does not end the blocking wait
        // (Wine's dispatcher), closing still ends it within one
        constexpr qint64 kSliceMs = 250;
        wake.start(int(qMin(left, kSliceMs)));
        // blocks until a message or the wake-up comes: no busy loop
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void SystemClock::sleepWithoutMessages(int ms)
{
    QThread::msleep(static_cast<unsigned long>(qMax(ms, 0)));
}

} // namespace pxn
