// The TCP probe of the VPN port against loopback and against hosts in a namespace of the test's
// own that answer after a known delay, reset, or stay silent.

#include "platform/EchoCancel.h"
#include "platform/linux/LinuxPortProbe.h"
#include "platform/linux/SystemError.h"
#include "support/DelayedHostNamespace.h"
#include "support/MeasuredDelay.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pxn {
namespace {

using Status = PortProbeResult::Status;
using test::DelayedHostNamespace;
using test::isDelayOf;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a test does not distort the
// measured span.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A listening socket on loopback; port 0 until bound.
struct LoopbackListener
{
    // Binds with sin_port left at 0, so the kernel picks a free port and getsockname() reads it
    // back. If one of the three calls fails, port stays 0, which the tests assert against before
    // they probe.
    LoopbackListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(fd.get(), 4) == 0 &&
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    // Member initializers run before the constructor body, so the socket exists by the time bind()
    // takes it.
    FileDescriptor fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    quint16 port = 0;
};

TEST(PortProbe, AnOpenLoopbackPortIsConnectedAndClosedWithoutData)
{
    LoopbackListener listener;
    ASSERT_NE(listener.port, 0);
    LinuxPortProbe probe;
    const PortProbeResult result = probe.probe(QStringLiteral("127.0.0.1"), listener.port, 1000);
    ASSERT_EQ(result.status, Status::Open) << result.error.toStdString();
    EXPECT_LT(result.connectMs, 100);

    // The kernel completes the handshake for a listening socket by itself, so the probe can finish
    // before accept() is called. This picks up the connection that is already waiting in the
    // queue.
    const FileDescriptor accepted(::accept(listener.fd.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);
    char byte = 0;
    // A result of 0 means that the peer closed its side with nothing sent; one data byte would
    // give 1 and a reset -1.
    EXPECT_EQ(::recv(accepted.get(), &byte, 1, 0), 0) << "the probe sent data or did not close";
}

TEST(PortProbe, AClosedPortOrABadAddressIsNoAnswer)
{
    quint16 closedPort = 0;
    {
        // Binding and then letting the listener go yields a port number that was free a moment ago
        // and that this test no longer listens on, so the connection is refused.
        LoopbackListener gone;
        closedPort = gone.port;
    }
    ASSERT_NE(closedPort, 0);
    LinuxPortProbe probe;
    const struct
    {
        const char* address;
        quint16 port;
        Status status;
    } cases[] = {
        {"127.0.0.1", closedPort, Status::Refused},
        {"not-an-address", 1723, Status::Error},
    };
    for (const auto& c : cases) {
        const PortProbeResult result = probe.probe(QString::fromLatin1(c.address), c.port, 1000);
        EXPECT_EQ(result.status, c.status) << c.address;
        EXPECT_FALSE(result.open());
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(PortProbe, HostsThatAnswerLateOrNeverWithinTheTimeOut)
{
    DelayedHostNamespace ns;
    if (!ns.available())
        GTEST_SKIP() << ns.unavailableReason().toStdString();
    using Host = DelayedHostNamespace::Host;
    const QString late = ns.addHost(Host{.echo = std::nullopt, .vpnPort = 120ms});
    const QString silent = ns.addHost(Host{.echo = std::nullopt});
    LinuxPortProbe probe;

    const PortProbeResult answered = probe.probe(late, 1723, 1000);
    ASSERT_EQ(answered.status, Status::Open) << answered.error.toStdString();
    EXPECT_TRUE(isDelayOf(answered.connectMs, 120, 10));

    auto start = Clock::now();
    const PortProbeResult timedOut = probe.probe(silent, 1723, 300);
    EXPECT_EQ(timedOut.status, Status::TimedOut);
    // The lower bound shows that the probe waited its 300 ms out, the upper one that it stopped
    // soon after.
    EXPECT_GE(msSince(start), 300);
    EXPECT_LT(msSince(start), 1000);

    EchoCancel cancel;
    // Cancels from a second thread after 100 ms, while the probe waits. Its time-out is 4000 ms,
    // so a return within 1000 ms comes from the cancel and not from the time-out.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
    });
    start = Clock::now();
    const PortProbeResult cancelled = probe.probe(silent, 1723, 4000, &cancel);
    // Joined before the checks: destroying a thread that is still joinable ends the process, and
    // this one uses cancel, which lives on the test's stack.
    canceller.join();
    EXPECT_EQ(cancelled.status, Status::Cancelled);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(ns.tcpDataBytes(late) + ns.tcpDataBytes(silent), 0);
}

} // namespace
} // namespace pxn
