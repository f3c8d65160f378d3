#pragma once

#include <QDateTime>

namespace pxn {

// Local time and the wait that keeps window messages flowing. Tests use a
// clock they advance themselves, so long waits cost no real time.
//
// A wait processes window messages, so the main window can be closed while a
// handler waits underneath. Once the close sequence has begun
// (beginClosing), a wait in progress returns at once and says so, and a new
// wait (the close sequence's own hang-up) only sleeps, so nothing runs inside
// it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // Waits ms milliseconds while processing window messages, so timers,
    // buttons and the hot key keep working during the wait. False when the
    // close sequence began during the wait: the caller stops its work.
    bool DelayWithMessages(int ms);
    // Processes the window messages pending now, as after a blocking request.
    // False when the close sequence has begun: the caller stops its work.
    bool processMessages();

    void beginClosing() { m_closing = true; }
    bool closing() const { return m_closing; }

protected:
    // Waits with messages; returns early once closing() turns true.
    virtual void waitWithMessages(int ms) = 0;
    virtual void sleepWithoutMessages(int ms) = 0;

private:
    bool m_closing = false;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;

protected:
    void waitWithMessages(int ms) override;
    void sleepWithoutMessages(int ms) override;
};

} // namespace pxn
