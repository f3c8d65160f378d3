/*
 * Times one TCP handshake to an IPv4 address and sorts the outcome into open, refused, timed out,
 * cancelled or error. probe starts a non-blocking connect, then waits in ppoll on the socket and
 * the cancel's descriptor until one fires or the deadline passes. SO_ERROR then tells whether the
 * connect succeeded, and connectFailure picks the status for a connect that did not. Times are
 * monotonic nanoseconds, and no state outlives a call.
 */
#include "platform/linux/LinuxPortProbe.h"

#include "platform/EchoCancel.h"
#include "platform/linux/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

namespace pxn {

namespace {

using ProbeStatus = PortProbeResult::Status;

PortProbeResult probeFailure(ProbeStatus status, QString error)
{
    PortProbeResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

int64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

PortProbeResult connectFailure(int error, int64_t elapsedNs, int timeoutMs)
{
    // A refusal is tested first, so it stays Refused however late it comes. Another error counts
    // as a time-out once the time is used up: with 500 ms, from 500,000,000 ns on.
    if (error == ECONNREFUSED)
        return probeFailure(ProbeStatus::Refused, systemError(QStringLiteral("connect"), error));
    if (error == ETIMEDOUT || elapsedNs >= int64_t{timeoutMs} * 1'000'000)
        return probeFailure(ProbeStatus::TimedOut, QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    return probeFailure(ProbeStatus::Error, systemError(QStringLiteral("connect"), error));
}

} // namespace

PortProbeResult LinuxPortProbe::probe(const QString& address, quint16 port, int timeoutMs,
                                      const EchoCancel* cancel)
{
    // Zero is let through: the deadline then equals the start, and the loop's first check reports
    // a time-out.
    if (timeoutMs < 0)
        return probeFailure(ProbeStatus::Error, QStringLiteral("negative time-out"));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1)
        return probeFailure(ProbeStatus::Error, QStringLiteral("%1 is not an IPv4 address").arg(address));
    if (cancel && cancel->cancelled())
        return probeFailure(ProbeStatus::Cancelled, QStringLiteral("cancelled"));

    const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = socket.get();
    if (fd < 0)
        return probeFailure(ProbeStatus::Error, systemError(QStringLiteral("TCP socket"), errno));

    const int64_t startNs = monotonicNs();
    const int64_t deadlineNs = startNs + int64_t{timeoutMs} * 1'000'000;
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error ends the probe
    // here.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS)
        return connectFailure(errno, monotonicNs() - startNs, timeoutMs);

    for (;;) {
        const int64_t nowNs = monotonicNs();
        if (nowNs >= deadlineNs)
            return connectFailure(ETIMEDOUT, nowNs - startNs, timeoutMs);
        // Worked out afresh each round, so an interrupted wait does not extend the deadline;
        // 1,500,000,000 ns left become 1 s and 500,000,000 ns.
        const int64_t leftNs = deadlineNs - nowNs;
        const timespec wait{static_cast<time_t>(leftNs / 1'000'000'000),
                            static_cast<long>(leftNs % 1'000'000'000)};
        // poll skips a negative descriptor and leaves its revents at 0, so a probe without a
        // cancel takes the same path.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel ? cancel->descriptor() : -1, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            return probeFailure(ProbeStatus::Error, systemError(QStringLiteral("poll"), errno));
        // Looked at before the socket, so a cancel wins when both are ready at once.
        if ((fds[1].revents & POLLIN) != 0 || (cancel && cancel->cancelled()))
            return probeFailure(ProbeStatus::Cancelled, QStringLiteral("cancelled"));
        if (ready > 0 && fds[0].revents != 0)
            break;
    }

    const int64_t connectedNs = monotonicNs();
    int error = 0;
    socklen_t size = sizeof error;
    // A ready socket only says that the attempt is over; whether it succeeded is in SO_ERROR.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0)
        return connectFailure(error, connectedNs - startNs, timeoutMs);

    PortProbeResult result;
    result.status = ProbeStatus::Open;
    result.connectMs = static_cast<double>(connectedNs - startNs) / 1e6;
    // the handshake's round trip as the kernel timed it, unless the SYN had to be sent again
    tcp_info info{};
    socklen_t infoSize = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0 && info.tcpi_rtt > 0 &&
        info.tcpi_total_retrans == 0) {
        const double kernelMs = info.tcpi_rtt / 1000.0;
        // tcpi_rtt counts microseconds, so 20800 is 20.8 ms. That replaces a measured 20.0 ms,
        // being at most 1 ms above it; a kernel value of 25 ms would be dropped.
        if (kernelMs <= result.connectMs + 1.0)
            result.connectMs = kernelMs;
    }
    return result; // the descriptor closes here: nothing was sent but the handshake
}

} // namespace pxn
