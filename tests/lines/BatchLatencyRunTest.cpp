// The batch test's worker and pool against loopback and against hosts of known delay in a
// network namespace of the test's own.

#include "lines/BatchLatencyTest.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxPortProbe.h"
#include "support/DelayedHostNamespace.h"
#include "support/MeasuredDelay.h"
#include "support/QtPrinters.h"
#include "support/SilentUdpPort.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>

using namespace pxn;
using namespace std::chrono_literals;
using test::DelayedHostNamespace;
using test::isDelayOf;
using test::SilentUdpPort;

namespace {

// The real echo, with a record of what was asked of it.
class RecordingEcho final : public IcmpEcho
{
public:
    // Before the test starts: names go to these name servers.
    void useNameServers(const QString& servers)
    {
        m_echo = std::make_unique<LinuxIcmpEcho>(LinuxIcmpEcho::SocketKind::Automatic, servers);
    }

    struct Call
    {
        QString host;
        int dataSize;
        int ttl;
        int timeoutMs;
    };

    HostAddress resolve(const QString& host, int timeoutMs, const EchoCancel* cancel) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_lookups.push_back(host);
        }
        return m_echo->resolve(host, timeoutMs, cancel);
    }

    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                    const EchoCancel* cancel) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back({host, dataSize, ttl, timeoutMs});
        }
        return m_echo->echo(host, dataSize, ttl, timeoutMs, cancel);
    }

    std::vector<Call> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int callsTo(const QString& host) const
    {
        const std::lock_guard lock(m_mutex);
        return int(std::count_if(m_calls.begin(), m_calls.end(),
                                 [&](const Call& c) { return c.host == host; }));
    }

    QStringList lookups() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lookups;
    }

private:
    std::unique_ptr<LinuxIcmpEcho> m_echo = std::make_unique<LinuxIcmpEcho>();
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    QStringList m_lookups;
};

// The real probe, with a record of when each attempt started.
class RecordingProbe final : public PortProbe
{
public:
    PortProbeResult probe(const QString& address, quint16 port, int timeoutMs,
                          const EchoCancel* cancel) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back({std::chrono::steady_clock::now(), address, port, timeoutMs});
        }
        return m_probe.probe(address, port, timeoutMs, cancel);
    }

    struct Call
    {
        std::chrono::steady_clock::time_point start;
        QString address;
        quint16 port;
        int timeoutMs;
    };
    std::vector<Call> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    LinuxPortProbe m_probe;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

const QString kFailed = QStringLiteral("禁ping");

QList<ps> rowsFor(const QStringList& addresses)
{
    QList<ps> rows;
    for (const QString& address : addresses) {
        ps row;
        row.ip = address;
        row.name = QStringLiteral("line ") + address;
        row.delay = QStringLiteral("NA");
        rows.append(row);
    }
    return rows;
}

class BatchLatency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!echoAvailable())
            GTEST_SKIP() << "no ICMP socket for this user";
    }

    void TearDown() override { running = false; }

    static bool echoAvailable()
    {
        LinuxIcmpEcho echo;
        return echo.echo(QStringLiteral("127.0.0.1"), 0, 64, 1000).status ==
               EchoResult::Status::Reply;
    }

    // Hosts of known delay; skips the test without them.
    DelayedHostNamespace& hosts()
    {
        if (!m_ns)
            m_ns = std::make_unique<DelayedHostNamespace>();
        return *m_ns;
    }

    void makeTest(int timeoutMs = 4000, ThreadPool::Limits pool = {})
    {
        BatchTestOptions options;
        options.timeoutMs = timeoutMs;
        options.pool = pool;
        test = std::make_unique<BatchLatencyTest>(
            running, echo, model, [] { return kFailed; }, options);
        QObject::connect(test.get(), &BatchLatencyTest::passEnded, test.get(), [this] {
            ++passes;
            model.sort(LineListModel::Delay, Qt::AscendingOrder);
        });
        QObject::connect(test.get(), &BatchLatencyTest::workerEnded, test.get(),
                         [this] { ++workerEnds; });
    }

    void start()
    {
        running = true;
        test->start();
    }
    void pause()
    {
        running = false;
        test->stop();
    }

    const ps* rowOf(const QString& ip) const
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.row(row).ip == ip)
                return &model.row(row);
        return nullptr;
    }
    QString delayOf(const QString& ip) const { return rowOf(ip)->delay; }
    const LineLatency& latencyOf(const QString& ip) const
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.row(row).ip == ip)
                return model.latency(row);
        throw std::logic_error("no such row");
    }

    // first, so that the hosts answer the requests in flight until the test is gone
    std::unique_ptr<DelayedHostNamespace> m_ns;
    std::atomic<bool> running{false};
    RecordingEcho echo;
    RecordingProbe probe;
    LineListModel model;
    std::unique_ptr<BatchLatencyTest> test;
    int passes = 0;
    int workerEnds = 0;
};

#define REQUIRE_HOSTS()                                                                            \
    if (!hosts().available())                                                                      \
    GTEST_SKIP() << hosts().unavailableReason().toStdString()

TEST_F(BatchLatency, LoopbackRowsAreMeasuredPassAfterPassWithTheRequestsSettings)
{
    model.setRows(rowsFor({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    makeTest();
    QElapsedTimer elapsed;
    elapsed.start();
    start();
    // the last task of a pass may still be on its way to its echo when the pass ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= 2 && echo.calls().size() >= 4; }, 5000));
    // one request per 50 ms, however fast the answers come
    EXPECT_LE(qint64(echo.calls().size()), elapsed.elapsed() / 50 + 1);
    EXPECT_EQ(delayOf(QStringLiteral("127.0.0.1")), QStringLiteral("0"));
    EXPECT_EQ(delayOf(QStringLiteral("127.0.0.2")), QStringLiteral("0"));
    EXPECT_EQ(rowOf(QStringLiteral("127.0.0.1"))->losttimes, 0);
    const auto calls = echo.calls();
    ASSERT_GE(calls.size(), 4u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.dataSize, 56);
        EXPECT_EQ(call.ttl, 64);
        // the time-out less what the lookup of the address took
        EXPECT_LE(call.timeoutMs, 4000);
        EXPECT_GE(call.timeoutMs, 3900);
    }
    pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerEnds == 1; }, 2000));
    EXPECT_FALSE(test->workerRunning());
}

TEST_F(BatchLatency, AnEmptyListQueuesNothingUntilPaused)
{
    makeTest();
    start();
    QTest::qWait(300);
    EXPECT_TRUE(echo.calls().empty());
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(test->workerRunning());
    pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerEnds == 1; }, 2000));
}

TEST_F(BatchLatency, DelayIsNineTenthsOfTheRoundTripAndSilenceCountsAsALoss)
{
    REQUIRE_HOSTS();
    const QString fast = hosts().addHost(100ms);
    const QString silent = hosts().addHost(std::nullopt);
    model.setRows(rowsFor({silent, fast}));
    makeTest(300); // a short time-out for the silent host; the GUI test waits the real one
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(silent)->losttimes >= 2; }, 5000));
    const int measured = delayOf(fast).toInt();
    EXPECT_TRUE(isDelayOf(measured, 89, 8)) << delayOf(fast).toStdString(); // nine tenths of 100 ms
    EXPECT_EQ(delayOf(silent), kFailed);
    EXPECT_EQ(rowOf(fast)->losttimes, 0);
    // sorted at the pass ends: the measured row before the failed one
    EXPECT_EQ(model.row(0).ip, fast);
    pause();
}

TEST_F(BatchLatency, PauseDropsTheResultsStillOnTheirWay)
{
    REQUIRE_HOSTS();
    const QString slow = hosts().addHost(150ms);
    model.setRows(rowsFor({slow}));
    makeTest();
    QSignalSpy handled(test.get(), &BatchLatencyTest::resultHandled);
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts().requestCount(slow) >= 1; }, 2000));
    pause();
    QTest::qWait(100); // tasks queued before the pause have started
    const int sent = echo.callsTo(slow);
    QTest::qWait(300); // and have had their answers
    EXPECT_EQ(delayOf(slow), QStringLiteral("NA"));
    EXPECT_EQ(echo.callsTo(slow), sent) << "the worker queued after the pause";
    EXPECT_EQ(workerEnds, 1);
    EXPECT_TRUE(handled.isEmpty());
}

TEST_F(BatchLatency, ANewRunDoesNotTakeTheResultsOfThePausedOne)
{
    REQUIRE_HOSTS();
    const QString slow = hosts().addHost(150ms);
    model.setRows(rowsFor({slow}));
    makeTest();
    QSignalSpy handled(test.get(), &BatchLatencyTest::resultHandled);
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts().requestCount(slow) >= 1; }, 2000));
    pause();
    start(); // before the worker looked at the flag, or after: either way it carries on
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 2000));
    EXPECT_FALSE(handled.first().at(0).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayOf(slow) != QStringLiteral("NA"); }, 2000));
    EXPECT_TRUE(isDelayOf(delayOf(slow).toInt(), 135, 7));
    pause();
}

TEST_F(BatchLatency, ResultsForRowsThatLeftTheListAreDropped)
{
    REQUIRE_HOSTS();
    const QString slow = hosts().addHost(150ms);
    const QString other = hosts().addHost(100ms);
    model.setRows(rowsFor({slow}));
    makeTest();
    QSignalSpy handled(test.get(), &BatchLatencyTest::resultHandled);
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts().requestCount(slow) >= 1; }, 2000));
    // a new fill while the request is out: the new row sits where the old one was
    model.setRows(rowsFor({other}));
    QStringList written;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { written << delayOf(other); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 2000));
    EXPECT_FALSE(handled.first().at(0).toBool());
    // the next pass measures the rows of the new fill
    ASSERT_TRUE(QTest::qWaitFor([&] { return !written.isEmpty(); }, 3000));
    EXPECT_TRUE(isDelayOf(written.first().toInt(), 90, 7)) << written.first().toStdString();
    pause();
}

// One pool thread and lines that never answer: the worker queues far faster than the thread gets
// through the tasks.
TEST_F(BatchLatency, SilentLinesQueueAtMostOneTaskPerRowAndNothingIsSentAfterThePause)
{
    REQUIRE_HOSTS();
    const QStringList silent{hosts().addHost(std::nullopt), hosts().addHost(std::nullopt),
                             hosts().addHost(std::nullopt)};
    model.setRows(rowsFor(silent));
    makeTest(250, {1, 1, 2000ms});
    start();
    int most = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 1500) {
        most = std::max(most, test->taskCount());
        QTest::qWait(10);
    }
    EXPECT_LE(most, 3);
    for (const QString& host : silent)
        EXPECT_GE(rowOf(host)->losttimes, 1) << host.toStdString();

    pause();
    const auto sent = echo.calls().size();
    QTest::qWait(1000);
    // the queued tasks of the paused run end without a request; one may have been starting
    EXPECT_LE(echo.calls().size(), sent + 1);
}

TEST_F(BatchLatency, DestroyingTheTestCancelsTheEchoesInFlight)
{
    REQUIRE_HOSTS();
    const QString silent = hosts().addHost(std::nullopt);
    model.setRows(rowsFor({silent}));
    makeTest(); // the full four seconds
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts().requestCount(silent) >= 1; }, 2000));
    QElapsedTimer elapsed;
    elapsed.start();
    test.reset();
    EXPECT_LT(elapsed.elapsed(), 1000);
}

// Lines given as host names with a name server that never answers.
TEST_F(BatchLatency, NamesAreLookedUpOncePerPassWithinTheTimeOut)
{
    SilentUdpPort server;
    ASSERT_GT(server.port(), 0);
    echo.useNameServers(server.node());
    const QString shared = QStringLiteral("pxn-shared.example");
    const QString single = QStringLiteral("pxn-single.example");
    model.setRows(rowsFor({shared, single, shared}));
    makeTest(300);
    start();
    const auto allFailed = [&] {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.row(row).losttimes < 1)
                return false;
        return true;
    };
    // a lookup outside the time-out would hold the first task for many seconds
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= 2 && allFailed(); }, 3000));
    pause();
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.row(row).delay, kFailed);
    EXPECT_TRUE(echo.calls().empty());
    const QStringList lookups = echo.lookups();
    // two rows of the same host per pass, one lookup; passes + 1 have begun at most
    EXPECT_LE(lookups.count(shared), passes + 1);
    EXPECT_GE(lookups.count(shared), 2);
    EXPECT_LE(std::abs(lookups.count(shared) - lookups.count(single)), 1);
}

// Ten rows make a pass much longer than the time-out, so each row's measurements come back in the
// order they were sent, even when a task waits for a pool thread.
TEST_F(BatchLatency, StatisticsFollowTheDelaysAndTheLossOfAHostThatDropsEveryOtherEcho)
{
    REQUIRE_HOSTS();
    const QString steady = hosts().addHost(100ms);
    const QString halfLost = hosts().addHost({.echo = 30ms, .dropEveryOtherEcho = true});
    QStringList addresses{steady, halfLost};
    while (addresses.size() < 10)
        addresses << hosts().addHost(10ms);
    model.setRows(rowsFor(addresses));
    makeTest(150); // no probe handed in: nothing but echoes
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int n = latencyOf(halfLost).window.size();
            return n >= 6 && n % 2 == 0;
        },
        8000));
    pause();
    const LatencyStats halves = *latencyOf(halfLost).window.stats();
    EXPECT_EQ(halves.lossPercent, 50);
    // the set delays, give or take the late wake-ups of a busy machine
    EXPECT_GE(halves.min, 30);
    EXPECT_LT(halves.median, 33);
    EXPECT_LT(halves.max, 40);
    const LatencyStats steadyStats = *latencyOf(steady).window.stats();
    EXPECT_GE(steadyStats.samples, 3);
    EXPECT_EQ(steadyStats.lossPercent, 0);
    EXPECT_GE(steadyStats.min, 100);
    EXPECT_LT(steadyStats.median, 103);
    EXPECT_LT(steadyStats.max, 110);
    EXPECT_LT(steadyStats.jitter, 5);
    EXPECT_FALSE(latencyOf(halfLost).probe);
    EXPECT_EQ(hosts().vpnPortAttempts(halfLost), 0);
}

TEST_F(BatchLatency, FailedEchoesProbeTheVpnPortPacedWithinTheTimeOutAndSendNoData)
{
    REQUIRE_HOSTS();
    using Host = DelayedHostNamespace::Host;
    const QString listening = hosts().addHost(Host{.echo = std::nullopt, .vpnPort = 45ms});
    const QString silent = hosts().addHost(Host{.echo = std::nullopt});
    const QString refusing = hosts().addHost(Host{.echo = std::nullopt, .refuseVpnPort = true});
    const QString answering = hosts().addHost(Host{.echo = 20ms, .vpnPort = 20ms});
    const QStringList failing{listening, silent, refusing};
    model.setRows(rowsFor({listening, silent, refusing, answering}));
    makeTest(300);
    test->setPortProbe(&probe);
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& host : failing)
                if (!latencyOf(host).probe)
                    return false;
            return true;
        },
        5000));
    pause();
    EXPECT_TRUE(latencyOf(listening).probe->open);
    EXPECT_TRUE(isDelayOf(latencyOf(listening).probe->connectMs, 45, 10));
    EXPECT_FALSE(latencyOf(silent).probe->open);
    EXPECT_FALSE(latencyOf(refusing).probe->open);
    EXPECT_FALSE(latencyOf(answering).probe);
    EXPECT_EQ(delayOf(listening), kFailed); // the cell stays as it was
    EXPECT_EQ(hosts().vpnPortAttempts(answering), 0);
    for (const QString& host : failing) {
        EXPECT_GE(hosts().vpnPortAttempts(host), 1) << host.toStdString();
        EXPECT_EQ(hosts().tcpDataBytes(host), 0) << host.toStdString();
    }

    const std::vector<RecordingProbe::Call> calls = probe.calls();
    ASSERT_GE(calls.size(), 3u);
    // one start per pace step at most (a late wake-up of the first may shorten the span a little)
    EXPECT_GE(calls.back().start - calls.front().start, int(calls.size() - 1) * 50ms - 10ms);
    for (const auto& call : calls) {
        EXPECT_EQ(call.port, 1723);
        EXPECT_EQ(call.timeoutMs, 300);
        EXPECT_TRUE(failing.contains(call.address)) << call.address.toStdString();
    }
}

TEST(BatchLatencyDelay, IsNineTenthsOfTheWholeMillisecondsRoundedDown)
{
    const struct
    {
        double roundTrip;
        const char* shown;
    } cases[] = {{100, "90"},   {15, "13"}, {1, "0"},      {0, "0"},
                 {100.9, "90"}, {0.4, "0"}, {3999, "3599"}};
    for (const auto& c : cases)
        EXPECT_EQ(BatchLatencyTest::delayText(c.roundTrip), QLatin1String(c.shown)) << c.roundTrip;
}

} // namespace
