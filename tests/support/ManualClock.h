#pragma once

#include "shell/Clock.h"

#include <functional>
#include <utility>

namespace pxn {

// Time stands still until a wait or advance() moves it; waits still process
// pending window messages once.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0)))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        if (m_onAdvance)
            m_onAdvance(ms);
    }
    qint64 waitedMs() const { return m_waited; }
    // Told of every move, so a test can keep another clock (a simulated
    // dialer's) in step with this one.
    void setOnAdvance(std::function<void(qint64 ms)> listener)
    {
        m_onAdvance = std::move(listener);
    }

protected:
    void waitWithMessages(int ms) override;
    void sleepWithoutMessages(int ms) override;

private:
    QDateTime m_now;
    qint64 m_waited = 0;
    std::function<void(qint64)> m_onAdvance;
};

} // namespace pxn
