#pragma once

#include <QColor>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace pxn {

// Starting a timer that already runs leaves its period alone.
inline void ensureRunning(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
}

// A different interval restarts the period of a running timer; the same one
// changes nothing.
inline void setTimerInterval(QTimer* timer, int ms)
{
    if (timer->interval() != ms)
        timer->setInterval(ms);
}

// Whole seconds as a timer interval, computed in 64 bits. A timer takes at most
// INT_MAX ms (about 24.8 days); a longer wait is cut to that, never wrapped.
inline int secondsToTimerMs(qint64 seconds)
{
    return int(std::clamp<qint64>(seconds * 1000, 0, std::numeric_limits<int>::max()));
}

inline void setFontColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Back to the text colour of windows.
inline void resetFontColour(QWidget* widget)
{
    setFontColour(widget, QPalette().color(QPalette::WindowText));
}

} // namespace pxn
