/*
 * Turns both kinds of wait into instant moves of the clock, and totals them apart from plain
 * advance() calls.
 */
#include "support/ManualClock.h"

#include <QCoreApplication>

namespace pxn {

void ManualClock::waitWithMessages(int ms)
{
    m_waited += ms;
    advance(ms);
    QCoreApplication::processEvents();
}

void ManualClock::sleepWithoutMessages(int ms)
{
    m_waited += ms;
    advance(ms);
}

} // namespace pxn
