#include "platform/windows/WinPortProbe.h"

#include "platform/EchoCancel.h"
#include "platform/windows/WinError.h"

#include <QElapsedTimer>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

namespace pxn {

namespace {

using ProbeStatus = PortProbeResult::Status;

// How long one wait lasts before the cancel is looked at again.
constexpr int kProbeSliceMs = 20;

PortProbeResult probeFailure(ProbeStatus status, QString error)
{
    PortProbeResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

class Socket
{
public:
    Socket() : m_socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket()
    {
        if (valid())
            closesocket(m_socket);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool valid() const { return m_socket != INVALID_SOCKET; }
    SOCKET get() const { return m_socket; }

private:
    SOCKET m_socket;
};

} // namespace

WinPortProbe::WinPortProbe()
{
    WSADATA data{};
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinPortProbe::~WinPortProbe()
{
    if (m_winsock)
        WSACleanup();
}

PortProbeResult WinPortProbe::probe(const QString& address, quint16 port, int timeoutMs,
                                    const EchoCancel* cancel)
{
    if (cancel && cancel->cancelled())
        return probeFailure(ProbeStatus::Cancelled, QStringLiteral("probe cancelled"));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (InetPtonW(AF_INET, address.toStdWString().c_str(), &target.sin_addr) != 1)
        return probeFailure(ProbeStatus::Error,
                            QStringLiteral("%1 is not an IPv4 address").arg(address));
    const Socket socket;
    if (!socket.valid())
        return probeFailure(ProbeStatus::Error, QStringLiteral("cannot open a socket: ") +
                                                    windowsErrorText(DWORD(WSAGetLastError())));
    u_long nonBlocking = 1;
    ioctlsocket(socket.get(), FIONBIO, &nonBlocking);

    QElapsedTimer clock;
    clock.start();
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        PortProbeResult result;
        result.status = ProbeStatus::Open;
        result.connectMs = double(clock.nsecsElapsed()) / 1e6;
        return result;
    }
    const int started = WSAGetLastError();
    if (started != WSAEWOULDBLOCK)
        return probeFailure(started == WSAECONNREFUSED ? ProbeStatus::Refused : ProbeStatus::Error,
                            windowsErrorText(DWORD(started)));
    while (true) {
        if (cancel && cancel->cancelled())
            return probeFailure(ProbeStatus::Cancelled, QStringLiteral("probe cancelled"));
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return probeFailure(ProbeStatus::TimedOut,
                                QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket.get(), &writable);
        FD_SET(socket.get(), &failed);
        const long slice = long(qMin<qint64>(left, kProbeSliceMs));
        timeval wait{slice / 1000, (slice % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR)
            return probeFailure(ProbeStatus::Error, windowsErrorText(DWORD(WSAGetLastError())));
        if (ready == 0)
            continue;
        const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
        int error = 0;
        int length = sizeof error;
        getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        if (FD_ISSET(socket.get(), &failed) || error != 0) {
            return probeFailure(error == WSAECONNREFUSED ? ProbeStatus::Refused
                                                         : ProbeStatus::Error,
                                windowsErrorText(DWORD(error)));
        }
        PortProbeResult result;
        result.status = ProbeStatus::Open;
        result.connectMs = elapsedMs;
        return result;
    }
}

} // namespace pxn
