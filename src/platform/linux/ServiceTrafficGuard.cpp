/*
 * Turns each set of traffic guard settings into one request to the dial service over the shared
 * ServiceRas connection, and keeps the reason of a refusal that rules the guard out, which
 * available() then reports without asking the service.
 */
#include "platform/linux/ServiceTrafficGuard.h"

#include "dial-protocol/DialNames.h"
#include "platform/Ras.h"
#include "platform/linux/ServiceRas.h"

namespace pxn {

namespace {

QByteArray flag(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

} // namespace

bool ServiceTrafficGuard::available(QString* why) const
{
    if (m_unavailable.isEmpty())
        return true;
    if (why)
        *why = m_unavailable;
    return false;
}

bool ServiceTrafficGuard::apply(const TrafficGuardSettings& settings, QString* why)
{
    dial::Message request{dial::verb::leakGuard, {}};
    request.set(dial::field::killSwitch, flag(settings.killSwitch));
    request.set(dial::field::ipv6, flag(settings.allowIpv6));
    request.set(dial::field::lan, flag(settings.allowLan));
    request.set(dial::field::keep, flag(settings.keepWhenGone));
    // An empty list leaves the field out of the request altogether; otherwise the entries travel
    // as one text joined by commas.
    if (!settings.allowed.isEmpty())
        request.set(dial::field::allowed, settings.allowed.join(u','));
    dial::Message answer;
    QString reason;
    const quint32 code = m_connection.requestCode(std::move(request), &answer, &reason);
    if (code == RasError::Success)
        return true;
    // the service has no guard here (no nf_tables, no libnftables): that will not change
    if (code == RasError::PortNotAvailable)
        m_unavailable = reason;
    // Any other failure concerns this call alone: available() keeps its answer.
    if (why)
        *why = reason;
    return false;
}

} // namespace pxn
