#pragma once

#include <QString>

namespace pxn {

struct EchoResult
{
    enum class Status
    {
        Reply,
        TimedOut,
        ResolveFailed,
        Error,
    };

    Status status = Status::Error;
    // Reply: the round trip. TimedOut: the time waited, never less than the time-out.
    double roundTripMs = 0;
    // The IPv4 address the request went to; empty when the host did not resolve.
    QString address;
    // Time to live of the reply as it arrived; -1 without a reply.
    int replyTtl = -1;
    // Why, for every status but Reply.
    QString error;
};

// Sends ICMP echo requests over IPv4.
class IcmpEcho
{
public:
    virtual ~IcmpEcho() = default;
    // One echo request with dataSize data bytes and the given time to live to host (a name is
    // resolved first), then waits at most timeoutMs for its reply. Safe to call from many threads
    // at once; no call ever takes the reply of another.
    virtual EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs) = 0;
};

} // namespace pxn
