// The batch test's worker and pool against loopback and against hosts of known delay in a
// network namespace of the test's own.

#include "lines/BatchLatencyTest.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "support/DelayedHostNamespace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace pxn;
using namespace std::chrono_literals;
using test::DelayedHostNamespace;

namespace {

// The real echo, with a record of what was asked of it.
class RecordingEcho final : public IcmpEcho
{
public:
    struct Call
    {
        QString host;
        int dataSize;
        int ttl;
        int timeoutMs;
    };

    EchoResult echo(const QString& host, int dataSize, int ttl, int timeoutMs) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back({host, dataSize, ttl, timeoutMs});
        }
        return m_echo.echo(host, dataSize, ttl, timeoutMs);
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

private:
    LinuxIcmpEcho m_echo;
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

    void makeTest(int timeoutMs = 4000)
    {
        BatchTestOptions options;
        options.timeoutMs = timeoutMs;
        test = std::make_unique<BatchLatencyTest>(
            running, echo, model, [] { return kFailed; }, options);
        test->passEnded = [this] {
            ++passes;
            model.sort(LineListModel::Delay, Qt::AscendingOrder);
        };
        test->workerEnded = [this] {
            ++workerEnds;
        };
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

    // first, so that the hosts answer the requests in flight until the test is gone
    std::unique_ptr<DelayedHostNamespace> m_ns;
    std::atomic<bool> running{false};
    RecordingEcho echo;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= 2; }, 5000));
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
        EXPECT_EQ(call.timeoutMs, 4000);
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
    EXPECT_GE(measured, 89) << delayOf(fast).toStdString();
    EXPECT_LE(measured, 91) << delayOf(fast).toStdString();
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
    EXPECT_NEAR(delayOf(slow).toInt(), 135, 1);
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
    EXPECT_NEAR(written.first().toInt(), 90, 1) << written.first().toStdString();
    pause();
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
