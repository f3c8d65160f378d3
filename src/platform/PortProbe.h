#pragma once

#include <QString>

namespace pxn {

class EchoCancel;

struct PortProbeResult
{
    enum class Status
    {
        // The port accepted the connection.
        Open,
        // The host reset the attempt.
        Refused,
        // No answer within the time-out.
        TimedOut,
        Error,
        // The EchoCancel handed in was cancelled first.
        Cancelled,
    };

    Status status = Status::Error;
    // Open: how long the connection took to be made.
    double connectMs = 0;
    // Why, for every status but Open.
    QString error;

    bool open() const { return status == Status::Open; }
};

// Tells whether a TCP port of a host takes connections, and how fast. A probe sends nothing but
// the connection attempt and closes the connection as soon as it is made.
class PortProbe
{
public:
    virtual ~PortProbe() = default;
    // address is an IPv4 address as text; the attempt takes at most timeoutMs. Safe to call from
    // many threads at once.
    virtual PortProbeResult probe(const QString& address, quint16 port, int timeoutMs,
                                  const EchoCancel* cancel = nullptr) = 0;
};

} // namespace pxn
