#pragma once

#include "platform/PortProbe.h"

namespace pxn {

// A non-blocking Winsock connect, watched in short waits so a cancel is seen
// within one of them; the connection is closed as soon as it is made.
class WinPortProbe final : public PortProbe
{
public:
    WinPortProbe();
    ~WinPortProbe() override;
    WinPortProbe(const WinPortProbe&) = delete;
    WinPortProbe& operator=(const WinPortProbe&) = delete;

    PortProbeResult probe(const QString& address, quint16 port, int timeoutMs,
                          const EchoCancel* cancel = nullptr) override;

private:
    bool m_winsock = false;
};

} // namespace pxn
