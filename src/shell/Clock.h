#pragma once

#include <QDateTime>

namespace pxn {

// Local time and the wait that keeps window messages flowing. Tests use a
// clock they advance themselves, so long waits cost no real time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Waits ms milliseconds while processing window messages, so timers,
    // buttons and the hot key keep working during the wait.
    virtual void DelayWithMessages(int ms) = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    void DelayWithMessages(int ms) override;
};

} // namespace pxn
