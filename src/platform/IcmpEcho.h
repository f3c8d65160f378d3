#pragma once

#include <QString>
#include <utility>

namespace pxn {

class EchoCancel;

struct EchoResult
{
    enum class Status
    {
        Reply,
        TimedOut,
        ResolveFailed,
        Error,
        // The system refused an ICMP socket to this program: no request was sent.
        NotPermitted,
        // The EchoCancel handed in was cancelled before the reply came.
        Cancelled,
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

    // An echo that got no reply, and why.
    static EchoResult failure(Status status, QString error, QString address = {})
    {
        EchoResult result;
        result.status = status;
        result.address = std::move(address);
        result.error = std::move(error);
        return result;
    }
};

// The outcome of a name lookup: the address as dotted text, or empty with the reason.
struct HostAddress
{
    QString address;
    QString error;
    bool cancelled = false;

    bool resolved() const { return !address.isEmpty(); }
};

// Sends ICMP echo requests over IPv4.
class IcmpEcho
{
public:
    virtual ~IcmpEcho() = default;
    // Resolves host (an IPv4 address as text is taken as it is) within timeoutMs.
    virtual HostAddress resolve(const QString& host, int timeoutMs,
                                const EchoCancel* cancel = nullptr) = 0;
    // One echo request with dataSize data bytes and the given time to live to host, then waits
    // for its reply; a name is resolved first, and lookup and reply together take at most
    // timeoutMs. Safe to call from many threads at once; no call ever takes the reply of another.
    virtual EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                            const EchoCancel* cancel = nullptr) = 0;
};

} // namespace pxn
