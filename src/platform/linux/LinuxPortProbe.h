#pragma once

#include "platform/PortProbe.h"

namespace pxn {

// A non-blocking TCP connect watched together with the cancel. The time is the kernel's
// measurement of the handshake's round trip where it has one, so that thread scheduling does not
// add to it; the connection is closed at once.
class LinuxPortProbe final : public PortProbe
{
public:
    PortProbeResult probe(const QString& address, quint16 port, int timeoutMs,
                          const EchoCancel* cancel = nullptr) override;
};

} // namespace pxn
