#pragma once

#include "platform/IcmpEcho.h"

namespace pxn {

// ICMP echo through the IP Helper (IcmpSendEcho2), one handle and one event
// per request, so concurrent requests never see each other's replies. The
// round trip is the one the system measured. Names are looked up on a thread
// of their own so the lookup keeps to the request's time-out.
class WinIcmpEcho final : public IcmpEcho
{
public:
    WinIcmpEcho();
    ~WinIcmpEcho() override;
    WinIcmpEcho(const WinIcmpEcho&) = delete;
    WinIcmpEcho& operator=(const WinIcmpEcho&) = delete;

    HostAddress resolve(const QString& host, int timeoutMs,
                        const EchoCancel* cancel = nullptr) override;
    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                    const EchoCancel* cancel = nullptr) override;

private:
    bool m_winsock = false;
};

} // namespace pxn
