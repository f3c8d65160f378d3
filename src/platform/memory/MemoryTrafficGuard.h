#pragma once

#include "platform/TrafficGuard.h"

#include <QList>

namespace pxn {

// The traffic guard of the simulated dialer and the tests: records every
// request, and refuses as a machine without nftables would when told to.
class MemoryTrafficGuard final : public TrafficGuard
{
public:
    bool available(QString* why) const override;
    bool apply(const TrafficGuardSettings& settings, QString* why) override;

    // The requests in the order they came, refused ones included.
    const QList<TrafficGuardSettings>& requests() const { return m_requests; }
    // Whether traffic is blocked now, as the service would have it once a dial
    // follows: from an accepted kill switch until one turned off.
    bool blocking() const { return m_blocking; }
    // From now on every request is refused with this reason, the guard unavailable.
    void refuseWith(const QString& why) { m_refusal = why; }

private:
    QList<TrafficGuardSettings> m_requests;
    QString m_refusal;
    bool m_refused = false;
    bool m_blocking = false;
};

} // namespace pxn
