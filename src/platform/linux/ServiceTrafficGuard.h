#pragma once

#include "platform/TrafficGuard.h"

namespace pxn {

class ServiceRas;

// The traffic guard of the dial service ("leak-guard"): its nftables table
// follows the settings of the user who dials. A refusal that says the guard
// cannot work on this machine is remembered, so the settings can say why.
class ServiceTrafficGuard final : public TrafficGuard
{
public:
    explicit ServiceTrafficGuard(ServiceRas& connection) : m_connection(connection) {}

    bool available(QString* why) const override;
    bool apply(const TrafficGuardSettings& settings, QString* why) override;

private:
    ServiceRas& m_connection;
    QString m_unavailable;
};

} // namespace pxn
