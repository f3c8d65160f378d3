#include "support/ManualClock.h"

#include <QCoreApplication>

namespace pxn {

void ManualClock::DelayWithMessages(int ms)
{
    m_waited += ms;
    advance(ms);
    QCoreApplication::processEvents();
}

} // namespace pxn
