// ICMP echo against loopback and against hosts of known delay in a namespace of the test's own.

#include "platform/EchoCancel.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "support/DelayedHostNamespace.h"
#include "support/MeasuredDelay.h"
#include "support/QtPrinters.h"
#include "support/SilentUdpPort.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <ostream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pxn {

// GoogleTest finds this overload through the argument's type and uses it whenever a failed
// expectation prints an EchoResult.
static void PrintTo(const EchoResult& r, std::ostream* os)
{
    // Indexed by the numeric value of the status, so the names must stay in the order of the
    // enumerators, and a new status needs an entry here too.
    static const char* const names[] = {"Reply", "TimedOut",     "ResolveFailed",
                                        "Error", "NotPermitted", "Cancelled"};
    *os << names[static_cast<int>(r.status)] << " " << r.roundTripMs << " ms from \""
        << r.address.toStdString() << "\" ttl " << r.replyTtl << " \"" << r.error.toStdString()
        << '"';
}

namespace {

using Status = EchoResult::Status;
using Kind = LinuxIcmpEcho::SocketKind;
using test::DelayedHostNamespace;
using test::isDelayOf;
using test::SilentUdpPort;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls on the calling thread about every 5 ms. The condition is tested before the clock, so one
// that already holds succeeds even with a time-out of 0.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (!condition()) {
        if (msSince(start) > timeoutMs)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes CAP_NET_RAW from the calling thread only: capabilities belong to threads.
bool dropRawSocketCapability()
{
    // A pid of 0 means the calling thread. Version 3 splits the capability set over two 32-bit
    // words, which is why data has two elements.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The sets were read first so that only this one bit changes. Clearing it in the effective set
    // is enough for the kernel to refuse a raw socket.
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Returns -1 if the setting cannot be read, which matches no reply's time to live and so fails the
// comparison.
int defaultTtl()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_default_ttl"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : -1;
}

// Where the echo runs: from the root namespace through the veth pair and the namespace's
// forwarding, or from a thread inside the namespace straight into the TUN device.
struct Path
{
    // Becomes part of the test's name through pathName(), so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    bool insideNamespace;
};

void PrintTo(const Path& path, std::ostream* os)
{
    *os << path.name;
}

// Runs each test once per Path. Tests call echo() and need not know on which side of the namespace
// boundary the request starts.
class IcmpEchoTest : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        m_echo = std::make_unique<LinuxIcmpEcho>(GetParam().kind);
        // Loopback tests from the root namespace need no namespace, and m_ns stays null for them.
        // Anything that uses m_ns must therefore run inside or set m_needsHosts.
        if (GetParam().insideNamespace || m_needsHosts) {
            m_ns = std::make_unique<DelayedHostNamespace>();
            if (!m_ns->available())
                GTEST_SKIP() << m_ns->unavailableReason().toStdString();
        } else if (::geteuid() != 0) {
            const EchoResult probe = m_echo->echo(QStringLiteral("127.0.0.1"), 0, 64, 1000);
            if (probe.status == Status::Error)
                GTEST_SKIP() << "no ICMP socket for this user: " << probe.error.toStdString();
        }
    }

    // Sends one echo from the side the Path asks for. If the namespace cannot be entered, the
    // expectation fails and a default-constructed result is returned.
    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs)
    {
        if (!GetParam().insideNamespace)
            return m_echo->echo(host, dataSize, ttl, timeoutMs);
        EchoResult result;
        QString error;
        EXPECT_TRUE(
            m_ns->runInside([&] { result = m_echo->echo(host, dataSize, ttl, timeoutMs); }, &error))
            << error.toStdString();
        return result;
    }

    // Routers between the sender and the TUN device.
    int hops() const { return GetParam().insideNamespace ? 0 : 1; }

    bool m_needsHosts = false;
    std::unique_ptr<LinuxIcmpEcho> m_echo;
    std::unique_ptr<DelayedHostNamespace> m_ns;
};

// For tests that add delayed hosts: these need the namespace on every path, even when the echo
// itself starts outside it.
class IcmpEchoDelayedHostTest : public IcmpEchoTest
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp(), which reads the flag to decide whether to create the
        // namespace.
        m_needsHosts = true;
        IcmpEchoTest::SetUp();
    }
};

TEST_P(IcmpEchoTest, LoopbackAddressesAndLocalhostReply)
{
    struct Case
    {
        QString host;
        QString address;
        int dataSize;
    };
    // Spaces around an address are to be ignored, and the result holds the numeric address, not
    // the name given. The largest size is the IPv4 limit of 65535 less 20 bytes of IP header and 8
    // of ICMP header, 65507.
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 56},
        {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), 32},
        {QStringLiteral("127.1.2.3"), QStringLiteral("127.1.2.3"), 0},
        {QStringLiteral(" 127.0.0.1 "), QStringLiteral("127.0.0.1"), 7},
        // the largest echo IPv4 carries; loopback's MTU takes it unfragmented
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 65507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString() + " with " + std::to_string(c.dataSize) + " bytes");
        const EchoResult r = echo(c.host, c.dataSize, 64, 500);
        ASSERT_EQ(r.status, Status::Reply) << ::testing::PrintToString(r);
        EXPECT_EQ(r.address, c.address);
        EXPECT_GE(r.roundTripMs, 0.0);
        EXPECT_LT(r.roundTripMs, 500.0);
        // The reply is a packet of its own that starts with the system's default time to live, not
        // with the 64 given to the request.
        EXPECT_EQ(r.replyTtl, defaultTtl());
        EXPECT_TRUE(r.error.isEmpty());
    }
}

// As many threads as the batch test's pool, echoing back to back: with more threads than cores
// some are preempted between opening their socket and sending, which must not cost a reply.
TEST_P(IcmpEchoTest, FortyThreadsEchoingAtOnceAllGetTheirReplies)
{
    constexpr int kThreads = 40;
    constexpr int kEchoesPerThread = 25;
    // Each thread writes only to its own element, so neither vector needs a lock.
    std::vector<std::vector<EchoResult>> failures(kThreads);
    std::vector<QString> entryErrors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // A network namespace belongs to a thread, so each new thread has to enter it for
            // itself. A failure is stored and asserted on the main thread after the join.
            if (GetParam().insideNamespace && !m_ns->enter(&entryErrors[i]))
                return;
            for (int n = 0; n < kEchoesPerThread; ++n) {
                EchoResult r = m_echo->echo(QStringLiteral("127.0.0.1"), 56, 64, 1000);
                if (r.status != Status::Reply)
                    failures[i].push_back(std::move(r));
            }
        });
    }
    // Join before any ASSERT: leaving the function with a joinable std::thread would terminate the
    // program.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(entryErrors[i].isEmpty()) << entryErrors[i].toStdString();
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(failures[i].empty())
            << "thread " << i << ": " << failures[i].size() << " without reply, first "
            << ::testing::PrintToString(failures[i].front());
    }
}

TEST_P(IcmpEchoTest, ReservedInvalidNameFailsToResolveWithoutWaiting)
{
    const auto start = Clock::now();
    const EchoResult r = echo(QStringLiteral("no-such-host.invalid"), 56, 64, 2000);
    // The time-out is 2000 ms as well, so staying below it shows that the lookup failed by itself
    // and did not run out of time.
    EXPECT_LT(msSince(start), 2000.0);
    EXPECT_EQ(r.status, Status::ResolveFailed) << ::testing::PrintToString(r);
    EXPECT_TRUE(r.address.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_P(IcmpEchoDelayedHostTest, RoundTripIsTheHostsDelay)
{
    const QString host = m_ns->addHost(100ms);
    std::vector<double> roundTrips;
    for (int i = 0; i < 3; ++i) {
        const EchoResult r = echo(host, 56, 64, 500);
        ASSERT_EQ(r.status, Status::Reply) << ::testing::PrintToString(r);
        EXPECT_EQ(r.address, host);
        // On the way back to the root namespace the reply passes one router and loses 1; inside
        // the namespace it arrives unchanged.
        EXPECT_EQ(r.replyTtl, DelayedHostNamespace::kReplyTtl - hops());
        roundTrips.push_back(r.roundTripMs);
    }
    // the median, so that one request delayed by a busy machine does not decide
    std::sort(roundTrips.begin(), roundTrips.end());
    EXPECT_TRUE(isDelayOf(roundTrips[1], 100, 8)) << roundTrips[0] << " " << roundTrips[2];
    // One request per call: a resend would raise this count.
    EXPECT_EQ(m_ns->requestCount(host), 3);
}

TEST_P(IcmpEchoDelayedHostTest, SilentHostTimesOutAfterTheTimeout)
{
    // A host without a delay is one that never answers.
    const QString host = m_ns->addHost(std::nullopt);
    const auto start = Clock::now();
    const EchoResult r = echo(host, 56, 64, 300);
    const double elapsed = msSince(start);
    EXPECT_EQ(r.status, Status::TimedOut) << ::testing::PrintToString(r);
    // The address is reported on a time-out too, because resolving had already succeeded.
    EXPECT_EQ(r.address, host);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_GE(r.roundTripMs, 300.0);
    EXPECT_GE(elapsed, 300.0);
    EXPECT_LT(elapsed, 2000.0);
    // The echo waits out its time on a single request and does not try again.
    EXPECT_EQ(m_ns->requestCount(host), 1);
}

TEST_P(IcmpEchoDelayedHostTest, ConcurrentEchoesEachGetTheirOwnReply)
{
    const std::chrono::milliseconds delays[] = {300ms, 400ms, 500ms};
    QString hosts[3];
    for (int h = 0; h < 3; ++h)
        hosts[h] = m_ns->addHost(delays[h]);

    // Staggered starts: requests to the same host leave 150 ms apart while each waits 300 ms
    // or more, so several are out at once and a reply taken by the wrong request shows as a
    // round trip off by a multiple of 150 ms, far beyond what a loaded machine adds.
    constexpr int kThreads = 20;
    std::vector<EchoResult> results(kThreads);
    std::vector<QString> entryErrors(kThreads);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            if (GetParam().insideNamespace && !m_ns->enter(&entryErrors[i]))
                return;
            // Start times are counted from one shared point, so delays in creating threads do not
            // add up. Threads 0, 3 and 6 reach the first host at 0, 150 and 300 ms, and the last
            // thread starts at 950 ms.
            std::this_thread::sleep_until(start + i * 50ms);
            results[i] = m_echo->echo(hosts[i % 3], 56, 64, 1500);
        });
    }
    for (std::thread& t : threads)
        t.join();

    int perHost[3] = {};
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        ASSERT_TRUE(entryErrors[i].isEmpty()) << entryErrors[i].toStdString();
        const EchoResult& r = results[i];
        ASSERT_EQ(r.status, Status::Reply) << ::testing::PrintToString(r);
        EXPECT_EQ(r.address, hosts[i % 3]);
        const auto delay = static_cast<double>(delays[i % 3].count());
        // A reply cannot come before the host's delay has passed, so the lower bound is tight. The
        // upper one allows 75 ms, half of the 150 ms by which a swapped reply would be off.
        EXPECT_GE(r.roundTripMs, delay - 0.5);
        EXPECT_LE(r.roundTripMs, delay + 75.0);
        ++perHost[i % 3];
    }
    // Twenty requests over three hosts make 7, 7 and 6; a lost or repeated request shows here.
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ(m_ns->requestCount(hosts[h]), perHost[h]) << hosts[h].toStdString();
}

TEST_P(IcmpEchoDelayedHostTest, DataSizeAndTtlReachTheWire)
{
    const QString host = m_ns->addHost(0ms);
    struct Case
    {
        int dataSize;
        int ttl;
    };
    // Sizes and times to live vary together, so a value left over from the case before, or a fixed
    // default, cannot pass for the one asked for.
    const Case cases[] = {{56, 64}, {32, 128}, {0, 5}, {33, 64}, {1400, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataSize) + " bytes, ttl " + std::to_string(c.ttl));
        const EchoResult r = echo(host, c.dataSize, c.ttl, 500);
        ASSERT_EQ(r.status, Status::Reply) << ::testing::PrintToString(r);
        const auto seen = m_ns->lastRequest();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->destination, host);
        EXPECT_EQ(seen->dataSize, c.dataSize);
        // The host sees the value after routing: a request sent with 128 arrives with 127 from the
        // root namespace and with 128 from inside.
        EXPECT_EQ(seen->ttl, c.ttl - hops());
        if (!GetParam().insideNamespace) {
            EXPECT_EQ(seen->source, m_ns->outsideAddress());
        }
    }
}

// Inside the namespace each socket kind is forced in turn, so both are covered whichever one
// Automatic picks outside.
const Path kPaths[] = {
    {"FromRootNamespace", Kind::Automatic, false},
    {"RawInsideNamespace", Kind::Raw, true},
    {"DatagramInsideNamespace", Kind::Datagram, true},
};

std::string pathName(const ::testing::TestParamInfo<Path>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, IcmpEchoTest, ::testing::ValuesIn(kPaths), pathName);
INSTANTIATE_TEST_SUITE_P(Paths, IcmpEchoDelayedHostTest, ::testing::ValuesIn(kPaths), pathName);

// For tests that choose the socket kind themselves or change the namespace's settings. Every test
// gets a fresh namespace, so a setting such as refused datagram sockets does not carry over to the
// next.
class IcmpEchoNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_ns.available())
            GTEST_SKIP() << m_ns.unavailableReason().toStdString();
    }

    // Builds a new LinuxIcmpEcho for each call, so no socket choice made in one call can affect
    // the next. Payload and time to live are fixed at 56 bytes and 64.
    EchoResult echoInside(Kind kind, const QString& host, int timeoutMs = 500)
    {
        LinuxIcmpEcho echo(kind);
        EchoResult result;
        QString error;
        EXPECT_TRUE(m_ns.runInside([&] { result = echo.echo(host, 56, 64, timeoutMs); }, &error))
            << error.toStdString();
        return result;
    }

    DelayedHostNamespace m_ns;
};

// Inside the namespace the resolver's server is out of reach, so the query never leaves it.
TEST_F(IcmpEchoNamespaceTest, NameTheResolverCannotFindFailsToResolve)
{
    const EchoResult r = echoInside(Kind::Raw, QStringLiteral("pxn-unknown-host.test"));
    EXPECT_EQ(r.status, Status::ResolveFailed) << ::testing::PrintToString(r);
    EXPECT_TRUE(r.address.isEmpty());
    EXPECT_TRUE(r.error.contains(QStringLiteral("pxn-unknown-host.test"))) << r.error.toStdString();
}

TEST_F(IcmpEchoNamespaceTest, AddressWithoutRouteIsAnErrorWithTheReason)
{
    for (const Kind kind : {Kind::Raw, Kind::Datagram}) {
        // The address lies in a block reserved for documentation, and the namespace has no route
        // to it.
        const EchoResult r = echoInside(kind, QStringLiteral("198.51.100.7"));
        EXPECT_EQ(r.status, Status::Error) << ::testing::PrintToString(r);
        // The address is filled in because a numeric host resolves without trouble; it is the
        // sending that fails.
        EXPECT_EQ(r.address, QStringLiteral("198.51.100.7"));
        EXPECT_TRUE(r.error.contains(QStringLiteral("unreachable"))) << r.error.toStdString();
    }
}

TEST_F(IcmpEchoNamespaceTest, RefusedDatagramSocketsSayWhyAndAutomaticFallsBackToRaw)
{
    const QString host = m_ns.addHost(0ms);
    QString error;
    // This closes only the unprivileged way to send an echo; raw sockets depend on CAP_NET_RAW and
    // still work.
    ASSERT_TRUE(m_ns.allowDatagramSockets(false, &error)) << error.toStdString();

    const EchoResult refused = echoInside(Kind::Datagram, host);
    EXPECT_EQ(refused.status, Status::NotPermitted) << ::testing::PrintToString(refused);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("ping_group_range")))
        << refused.error.toStdString();
    // A refused socket must not let anything out, which also means that the count of 1 below
    // belongs to the fallback alone.
    EXPECT_EQ(m_ns.requestCount(host), 0);

    const EchoResult fallback = echoInside(Kind::Automatic, host);
    EXPECT_EQ(fallback.status, Status::Reply) << ::testing::PrintToString(fallback);
    EXPECT_EQ(m_ns.requestCount(host), 1);
}

// Neither socket kind allowed: the caller learns that permission is missing, not that the host
// is silent.
TEST_F(IcmpEchoNamespaceTest, WithoutAnyIcmpSocketTheEchoIsNotPermitted)
{
    const QString host = m_ns.addHost(0ms);
    QString error;
    ASSERT_TRUE(m_ns.allowDatagramSockets(false, &error)) << error.toStdString();
    LinuxIcmpEcho echo;
    EchoResult r;
    bool dropped = false;
    ASSERT_TRUE(m_ns.runInside(
        [&] {
            // Dropped within the lambda because the thread that opens the socket is the one that
            // must lack the capability. The test's own thread keeps its rights.
            dropped = dropRawSocketCapability();
            if (dropped)
                r = echo.echo(host, 56, 64, 500);
        },
        &error))
        << error.toStdString();
    // Without this check a failed capset would leave r untouched, and the expectations below would
    // judge an echo that never ran.
    ASSERT_TRUE(dropped) << "capset";
    EXPECT_EQ(r.status, Status::NotPermitted) << ::testing::PrintToString(r);
    // The reason must name both ways to gain permission, the group range for datagram sockets and
    // the capability for raw ones.
    EXPECT_TRUE(r.error.contains(QStringLiteral("ping_group_range"))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("CAP_NET_RAW"))) << r.error.toStdString();
    EXPECT_EQ(m_ns.requestCount(host), 0);
}

TEST_F(IcmpEchoNamespaceTest, CancelEndsAnEchoWaitingForASilentHost)
{
    const QString host = m_ns.addHost(std::nullopt);
    LinuxIcmpEcho echo;
    EchoCancel cancel;
    EchoResult r;
    // echo() blocks until a reply, the time-out or a cancel, so it needs a thread of its own while
    // this one cancels.
    std::thread waiting([&] { r = echo.echo(host, 56, 64, 4000, &cancel); });
    // Cancelling only after the host has seen the request makes sure that the wait for a reply is
    // interrupted, not the steps before sending.
    const bool sent = waitFor([&] { return m_ns.requestCount(host) == 1; }, 2000);
    const auto cancelled = Clock::now();
    cancel.cancel();
    waiting.join();
    // Checked only after the join, since returning early with the thread still running would
    // terminate the program.
    ASSERT_TRUE(sent);
    // far below the 4 s it would wait otherwise
    EXPECT_LT(msSince(cancelled), 1000.0);
    EXPECT_EQ(r.status, Status::Cancelled) << ::testing::PrintToString(r);

    // once cancelled, nothing more is sent
    EXPECT_EQ(echo.echo(host, 56, 64, 4000, &cancel).status, Status::Cancelled);
    // Still 1: the second call found the same EchoCancel already set and ended before it sent
    // anything.
    EXPECT_EQ(m_ns.requestCount(host), 1);
}

// The namespace forwards requests from the root namespace, so a time to live of one expires there.
TEST_F(IcmpEchoNamespaceTest, TimeToLiveOfOneExpiresAtTheNamespacesRouter)
{
    const QString host = m_ns.addHost(0ms);
    LinuxIcmpEcho echo;
    // The router lowers 1 to 0 and drops the request, so the host never sees it. The caller gets
    // TimedOut, as for a silent host.
    const EchoResult expired = echo.echo(host, 56, 1, 300);
    EXPECT_EQ(expired.status, Status::TimedOut) << ::testing::PrintToString(expired);
    EXPECT_EQ(m_ns.requestCount(host), 0);

    // With 2 the request leaves the router with 1 left, just enough to reach the host.
    const EchoResult passed = echo.echo(host, 56, 2, 300);
    EXPECT_EQ(passed.status, Status::Reply) << ::testing::PrintToString(passed);
    EXPECT_EQ(m_ns.requestCount(host), 1);
}

// A name server that takes the query and never answers: the lookup keeps to the echo's time-out
// and ends on a cancel, and the hosts file still answers.
TEST(IcmpEchoResolverTest, ADeadNameServerCostsNoMoreThanTheTimeOut)
{
    SilentUdpPort server;
    ASSERT_GT(server.port(), 0);
    // The second argument makes the resolver ask the silent port instead of the system's name
    // server.
    LinuxIcmpEcho echo(Kind::Automatic, server.node());
    const QString name = QStringLiteral("pxn-line.example");

    auto start = Clock::now();
    const EchoResult r = echo.echo(name, 56, 64, 300);
    const double elapsed = msSince(start);
    EXPECT_EQ(r.status, Status::ResolveFailed) << ::testing::PrintToString(r);
    EXPECT_TRUE(r.error.contains(name)) << r.error.toStdString();
    // The lower bound sits 10 ms under the 300 ms time-out to allow for timer rounding; the upper
    // one shows that the lookup did not go on with longer waits of its own.
    EXPECT_GE(elapsed, 290.0);
    EXPECT_LT(elapsed, 1500.0);

    EchoCancel cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    start = Clock::now();
    const HostAddress lookup = echo.resolve(name, 4000, &cancel);
    canceller.join();
    // The cancel comes about 200 ms in, so ending before 1200 ms shows that it stopped the lookup
    // and not the 4000 ms time-out.
    EXPECT_LT(msSince(start), 1200.0);
    EXPECT_TRUE(lookup.cancelled) << lookup.error.toStdString();
    EXPECT_FALSE(lookup.resolved());

    // Neither lookup may depend on the dead server: localhost comes from the hosts file, and a
    // numeric address, once trimmed, needs no query.
    EXPECT_EQ(echo.resolve(QStringLiteral("localhost"), 300).address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(echo.resolve(QStringLiteral(" 10.1.2.3 "), 300).address, QStringLiteral("10.1.2.3"));
}

TEST(IcmpEchoArgumentsTest, OutOfRangeArgumentsAreErrorsWithTheReason)
{
    struct Case
    {
        int dataSize;
        int ttl;
        int timeoutMs;
    };
    // Each case breaks one limit and keeps the other values valid: data from 0 to 65507 bytes, a
    // time to live from 1 to 255, and a time-out that is not negative.
    const Case cases[] = {
        {-1, 64, 100}, {65508, 64, 100}, {56, 0, 100}, {56, 256, 100}, {56, 64, -1}};
    LinuxIcmpEcho echo;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataSize) + " bytes, ttl " + std::to_string(c.ttl) +
                     ", time-out " + std::to_string(c.timeoutMs));
        const EchoResult r = echo.echo(QStringLiteral("127.0.0.1"), c.dataSize, c.ttl, c.timeoutMs);
        EXPECT_EQ(r.status, Status::Error);
        EXPECT_FALSE(r.error.isEmpty());
    }
}

} // namespace
} // namespace pxn
