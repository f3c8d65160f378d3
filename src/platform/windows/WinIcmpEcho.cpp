/*
 * Sends one ICMP echo request and waits for its outcome, with the time-out and cancellation
 * applying to the name lookup as well. echo() first calls resolve(), which returns a literal IPv4
 * address at once and hands a name to a detached thread, then sends asynchronously with what is
 * left of the time. Both waits are cut into short slices so that a cancel is noticed soon. The
 * request writes into buffers local to echo(), so those must outlast it on every path, cancelled
 * ones included.
 */
#include "platform/windows/WinIcmpEcho.h"

#include "platform/EchoCancel.h"
#include "platform/windows/WinError.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

namespace pxn {

namespace {

// How often a wait looks at its EchoCancel.
constexpr DWORD kCancelSliceMs = 20;

using Status = EchoResult::Status;

// Accepts only the full four-part dotted form; anything else, such as "10.1", gives nullopt and is
// looked up like a name.
std::optional<IN_ADDR> ipv4Literal(const QString& host)
{
    IN_ADDR address{};
    if (InetPtonW(AF_INET, host.toStdWString().c_str(), &address) == 1)
        return address;
    return std::nullopt;
}

QString dotted(const IN_ADDR& address)
{
    wchar_t text[INET_ADDRSTRLEN] = {};
    InetNtopW(AF_INET, &address, text, INET_ADDRSTRLEN);
    return QString::fromWCharArray(text);
}

// A lookup's outcome, shared with its thread, which may outlive the wait.
struct Lookup
{
    // Guards the fields below; the thread fills them under it and sets finished last, so a waiter
    // that sees finished also sees the result.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    IN_ADDR address{};
};

// Never negative: with a 1000 ms time-out and 1200 ms gone it gives 0, not -200.
int remainingMs(const QElapsedTimer& clock, int timeoutMs)
{
    return int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
}

} // namespace

WinIcmpEcho::WinIcmpEcho()
{
    WSADATA data{};
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinIcmpEcho::~WinIcmpEcho()
{
    // Each successful WSAStartup needs its one WSACleanup, and a failed one must have none.
    if (m_winsock)
        WSACleanup();
}

HostAddress WinIcmpEcho::resolve(const QString& host, int timeoutMs, const EchoCancel* cancel)
{
    HostAddress result;
    const QString name = host.trimmed();
    if (name.isEmpty()) {
        result.error = QStringLiteral("no host name");
        return result;
    }
    if (const auto literal = ipv4Literal(name)) {
        result.address = dotted(*literal);
        return result;
    }
    // Held by both the waiter and the thread. GetAddrInfoW cannot be interrupted here, so after a
    // cancel or time-out the thread runs on and still has a valid place for its answer. The name
    // is copied into the thread for the same reason.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, wideName = name.toStdWString()] {
        ADDRINFOW hints{};
        hints.ai_family = AF_INET;
        ADDRINFOW* found = nullptr;
        const int error = GetAddrInfoW(wideName.c_str(), nullptr, &hints, &found);
        std::lock_guard lock(lookup->mutex);
        lookup->error = error;
        if (error == 0 && found)
            lookup->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        if (found)
            FreeAddrInfoW(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    QElapsedTimer clock;
    clock.start();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        // Checked before the deadline, so a cancel that coincides with the time-out is reported as
        // a cancel.
        if (cancel && cancel->cancelled()) {
            result.cancelled = true;
            result.error = QStringLiteral("lookup of %1 cancelled").arg(name);
            return result;
        }
        const int left = remainingMs(clock, timeoutMs);
        if (left == 0) {
            result.error = QStringLiteral("cannot resolve %1: no answer in time").arg(name);
            return result;
        }
        // Releases the lock while waiting, which lets the thread store its answer. The finished
        // flag is tested again after every wake, so spurious wake-ups do no harm.
        lookup->done.wait_for(lock, std::chrono::milliseconds(qMin<int>(left, kCancelSliceMs)));
    }
    if (lookup->error != 0) {
        result.error = QStringLiteral("cannot resolve %1: %2")
                           .arg(name, windowsErrorText(DWORD(lookup->error)));
        return result;
    }
    result.address = dotted(lookup->address);
    return result;
}

EchoResult WinIcmpEcho::echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                             const EchoCancel* cancel)
{
    QElapsedTimer clock;
    clock.start();
    const HostAddress target = resolve(host, timeoutMs, cancel);
    if (target.cancelled)
        return EchoResult::failure(Status::Cancelled, target.error);
    if (!target.resolved())
        return EchoResult::failure(Status::ResolveFailed, target.error);
    // resolve() writes a successful address with dotted(), so it parses back here and the optional
    // holds a value.
    const IN_ADDR address = *ipv4Literal(target.address);
    // These limits keep the later casts lossless: 65500 fits a WORD and 255 a UCHAR. They are
    // tested after the lookup, so a name that fails to resolve is reported first.
    if (dataSize < 0 || dataSize > 65500 || ttl < 1 || ttl > 255)
        return EchoResult::failure(Status::Error, QStringLiteral("invalid size or time to live"),
                                   target.address);

    const HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return EchoResult::failure(
            error == ERROR_ACCESS_DENIED ? Status::NotPermitted : Status::Error,
            QStringLiteral("cannot open ICMP: ") + windowsErrorText(error), target.address);
    }
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> data(size_t(dataSize), 'a');
    // the reply, its data, room for an ICMP error and the completion status
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + size_t(qMax(dataSize, 8)) + 8 +
                            2 * sizeof(void*) + 64);
    IP_OPTION_INFORMATION options{};
    options.Ttl = UCHAR(ttl);

    EchoResult result;
    result.address = target.address;
    // The lookup's time is taken off the request's: of 1000 ms, a 300 ms lookup leaves 700. If
    // nothing is left, the request still gets 1 ms.
    const int left = remainingMs(clock, timeoutMs);
    const DWORD sent = IcmpSendEcho2(icmp, event, nullptr, nullptr, address.S_un.S_addr,
                                     data.data(), WORD(dataSize), &options, reply.data(),
                                     DWORD(reply.size()), DWORD(qMax(left, 1)));
    // Read at once, since any later call may overwrite it; ERROR_IO_PENDING means the request is
    // under way, not that it failed.
    const DWORD sendError = GetLastError();
    bool completed = sent != 0;
    if (!completed && sendError != ERROR_IO_PENDING) {
        result = EchoResult::failure(Status::Error,
                                     QStringLiteral("cannot send the echo request: ") +
                                         windowsErrorText(sendError),
                                     target.address);
    } else {
        QElapsedTimer waited;
        waited.start();
        bool cancelled = false;
        while (!completed) {
            if (cancel && cancel->cancelled()) {
                cancelled = true;
                break;
            }
            // a little past the time-out, so the system's own time-out answer comes first
            const int wait = timeoutMs + 200 - int(waited.elapsed());
            if (wait <= 0)
                break;
            completed =
                WaitForSingleObject(event, DWORD(qMin<int>(wait, kCancelSliceMs))) == WAIT_OBJECT_0;
        }
        if (cancelled) {
            result = EchoResult::failure(Status::Cancelled,
                                         QStringLiteral("echo request cancelled"), target.address);
        } else if (!completed || IcmpParseReplies(reply.data(), DWORD(reply.size())) == 0) {
            result = EchoResult::failure(Status::TimedOut,
                                         QStringLiteral("no reply within %1 ms").arg(timeoutMs),
                                         target.address);
            // A time-out never shows less than the full limit. After a 300 ms lookup the system
            // gives up about 700 ms into this wait, yet 1000 is reported for a 1000 ms time-out.
            result.roundTripMs = qMax<double>(timeoutMs, double(waited.elapsed()));
        } else {
            const auto* answer = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
            if (answer->Status == IP_SUCCESS) {
                result.status = Status::Reply;
                result.roundTripMs = answer->RoundTripTime;
                result.replyTtl = answer->Options.Ttl;
            } else if (answer->Status == IP_REQ_TIMED_OUT) {
                result = EchoResult::failure(Status::TimedOut,
                                             QStringLiteral("no reply within %1 ms").arg(timeoutMs),
                                             target.address);
                result.roundTripMs = qMax<double>(timeoutMs, double(waited.elapsed()));
            } else {
                // The sender of an ICMP error need not be the target: when the time to live runs
                // out on the way, it is the router that dropped the packet, so its address goes
                // into the text.
                IN_ADDR from{};
                from.S_un.S_addr = answer->Address;
                result = EchoResult::failure(
                    Status::Error,
                    QStringLiteral("ICMP status %1 from %2").arg(answer->Status).arg(dotted(from)),
                    target.address);
            }
        }
    }
    // Closing the handle ends a request still under way; its completion
    // writes into the buffer, so wait for it before the buffer goes.
    IcmpCloseHandle(icmp);
    if (!completed && (sent != 0 || sendError == ERROR_IO_PENDING))
        WaitForSingleObject(event, DWORD(timeoutMs) + 1000);
    CloseHandle(event);
    return result;
}

} // namespace pxn
