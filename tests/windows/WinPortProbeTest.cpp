// TCP port probes to listeners of the test's own on the loopback address.

#include "platform/windows/WinPortProbe.h"

#include "platform/EchoCancel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

using ProbeStatus = PortProbeResult::Status;

// A listening socket on 127.0.0.1 at a port the system picked.
class LoopbackListener
{
public:
    // The port stays 0 in the zeroed address, which lets the system pick a free one; getsockname
    // then tells which. If any step fails, port() remains 0, so a test can tell that the setup
    // went wrong.
    LoopbackListener()
    {
        WSADATA data{};
        // Has to come before the first socket call, and is balanced by WSACleanup in the
        // destructor.
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_socket, 4) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        // The socket must be closed while Winsock is still running.
        close();
        WSACleanup();
    }
    void close()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        // Makes a second close harmless, which matters because the destructor closes again after a
        // test has done so. The port number is kept, so the test can still probe it.
        m_socket = INVALID_SOCKET;
    }
    quint16 port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    quint16 m_port = 0;
};

TEST(WinPortProbe, AListenerIsOpenAndAClosedPortRefuses)
{
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    WinPortProbe probe;
    // Nobody calls accept: the system completes the connection from the listen backlog, so no
    // server thread is needed.
    const PortProbeResult open = probe.probe(u"127.0.0.1"_s, listener.port(), 3000);
    EXPECT_EQ(open.status, ProbeStatus::Open) << open.error.toStdString();
    EXPECT_TRUE(open.open());
    EXPECT_GE(open.connectMs, 0);
    EXPECT_LT(open.connectMs, 3000);

    listener.close();
    // Same port, now without a listener: the system rejects the connection, which must show as
    // Refused with a reason.
    const PortProbeResult refused = probe.probe(u"127.0.0.1"_s, listener.port(), 3000);
    EXPECT_EQ(refused.status, ProbeStatus::Refused) << refused.error.toStdString();
    EXPECT_FALSE(refused.error.isEmpty());
}

TEST(WinPortProbe, BadAddressesAndCancelsSendNothing)
{
    WinPortProbe probe;
    // Only numeric addresses are taken, so even a name that would resolve is an Error, as is a
    // null string.
    EXPECT_EQ(probe.probe(u"localhost"_s, 80, 1000).status, ProbeStatus::Error);
    EXPECT_EQ(probe.probe(QString(), 80, 1000).status, ProbeStatus::Error);
    EchoCancel cancel;
    cancel.cancel();
    // With a live listener an uncancelled probe would come back Open, so the result can only stem
    // from the cancel.
    LoopbackListener listener;
    EXPECT_EQ(probe.probe(u"127.0.0.1"_s, listener.port(), 1000, &cancel).status,
              ProbeStatus::Cancelled);
}

} // namespace
} // namespace pxn
