#include "platform/memory/MemoryTrafficGuard.h"

namespace pxn {

bool MemoryTrafficGuard::available(QString* why) const
{
    if (!m_refused)
        return true;
    if (why)
        *why = m_refusal;
    return false;
}

bool MemoryTrafficGuard::apply(const TrafficGuardSettings& settings, QString* why)
{
    m_requests << settings;
    if (!m_refusal.isEmpty()) {
        m_refused = true;
        if (why)
            *why = m_refusal;
        return false;
    }
    m_blocking = settings.killSwitch;
    return true;
}

} // namespace pxn
