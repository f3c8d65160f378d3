// How exactly and how fast the ICMP echo measures: how far its round trips to a host of known delay
// lie above that delay, one at a time and with 40 in flight, against the system's ping to the same
// host; and the cost of one echo over loopback.

#include "platform/linux/LinuxIcmpEcho.h"
#include "support/DelayedHostNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr int kEchoes = 20;
constexpr int kRounds = 3; // of echoes sent together, when many are in flight
constexpr int kDataSize = 56;

// How far the measured round trips lie above the injected delay.
struct Errors
{
    double sum = 0;
    double max = 0;
    int samples = 0;

    void add(double roundTripMs, double delayMs)
    {
        const double error = roundTripMs - delayMs;
        sum += error;
        max = std::max(max, error);
        ++samples;
    }
    double mean() const { return samples > 0 ? sum / samples : 0; }
};

QString pingProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ping"));
    return found.isEmpty()
               ? QStandardPaths::findExecutable(
                     QStringLiteral("ping"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")})
               : found;
}

// What ping reports of one run: its summary "rtt min/avg/max/mdev = a/b/c/d ms" has three decimals
// where its per-reply lines round to three digits.
struct PingSummary
{
    int received = 0;
    double mean = 0;
    double max = 0;
};

// inFlight > 1 sends that many echoes at once (ping's preload), one each.
bool runPing(const QString& address, int inFlight, PingSummary& summary, QString& error)
{
    const QString program = pingProgram();
    if (program.isEmpty()) {
        error = QStringLiteral("ping is not installed");
        return false;
    }
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-W"),
                          QStringLiteral("5"),  QStringLiteral("-s"), QString::number(kDataSize)};
    if (inFlight > 1)
        arguments << QStringLiteral("-c") << QString::number(inFlight) << QStringLiteral("-l")
                  << QString::number(inFlight);
    else
        arguments << QStringLiteral("-c") << QString::number(kEchoes) << QStringLiteral("-i")
                  << QStringLiteral("0.2");
    QProcess ping;
    ping.start(program, arguments << address);
    if (!ping.waitForFinished(60000)) {
        ping.kill();
        ping.waitForFinished();
        error = QStringLiteral("ping did not finish");
        return false;
    }
    const QString output = QString::fromLocal8Bit(ping.readAllStandardOutput());
    static const QRegularExpression received(QStringLiteral("(\\d+) received"));
    static const QRegularExpression rtt(QStringLiteral("= [0-9.]+/([0-9.]+)/([0-9.]+)/"));
    const QRegularExpressionMatch count = received.match(output);
    const QRegularExpressionMatch times = rtt.match(output);
    if (!count.hasMatch() || !times.hasMatch()) {
        error = QStringLiteral("no summary from ping: ") + output +
                QString::fromLocal8Bit(ping.readAllStandardError());
        return false;
    }
    summary = {count.captured(1).toInt(), times.captured(1).toDouble(),
               times.captured(2).toDouble()};
    return true;
}

void skip(benchmark::State& state, const QString& reason)
{
    state.SkipWithError(reason.toStdString().c_str());
}

// Our echoes: one after the other, or rounds of inFlight sent together from as many threads, as
// the batch test's pool does.
bool ourTimes(pxn::LinuxIcmpEcho& echo, const QString& host, int inFlight,
              std::vector<double>& times, QString& error)
{
    if (inFlight <= 1) {
        for (int i = 0; i < kEchoes; ++i) {
            const pxn::EchoResult r = echo.echo(host, kDataSize, 64, 4000);
            if (r.status != pxn::EchoResult::Status::Reply) {
                error = QStringLiteral("no reply: ") + r.error;
                return false;
            }
            times.push_back(r.roundTripMs);
        }
        return true;
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pxn::EchoResult> results(static_cast<std::size_t>(inFlight));
        std::latch ready(inFlight);
        std::vector<std::thread> threads;
        for (int i = 0; i < inFlight; ++i)
            threads.emplace_back([&, i] {
                ready.arrive_and_wait();
                results[static_cast<std::size_t>(i)] = echo.echo(host, kDataSize, 64, 4000);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const pxn::EchoResult& r : results) {
            if (r.status != pxn::EchoResult::Status::Reply) {
                error = QStringLiteral("no reply: ") + r.error;
                return false;
            }
            times.push_back(r.roundTripMs);
        }
    }
    return true;
}

// Arguments: the host's delay in ms, and how many echoes are in flight at once.
void BM_RoundTripAgainstPing(benchmark::State& state)
{
    pxn::test::DelayedHostNamespace ns;
    if (!ns.available()) {
        skip(state, ns.unavailableReason());
        return;
    }
    const auto delayMs = static_cast<double>(state.range(0));
    const int inFlight = static_cast<int>(state.range(1));
    const QString host = ns.addHost(std::chrono::milliseconds(state.range(0)));
    pxn::LinuxIcmpEcho echo;
    Errors ours;
    Errors theirs;
    for (auto _ : state) {
        std::vector<double> times;
        QString error;
        if (!ourTimes(echo, host, inFlight, times, error)) {
            skip(state, error);
            return;
        }
        for (double t : times)
            ours.add(t, delayMs);
        for (int round = 0; round < (inFlight > 1 ? kRounds : 1); ++round) {
            PingSummary ping;
            if (!runPing(host, inFlight, ping, error)) {
                skip(state, error);
                return;
            }
            theirs.sum += (ping.mean - delayMs) * ping.received;
            theirs.samples += ping.received;
            theirs.max = std::max(theirs.max, ping.max - delayMs);
        }
    }
    state.counters["delay_ms"] = delayMs;
    state.counters["in_flight"] = inFlight;
    state.counters["ours_err_ms"] = ours.mean();
    state.counters["ours_max_err_ms"] = ours.max;
    state.counters["ping_err_ms"] = theirs.mean();
    state.counters["ping_max_err_ms"] = theirs.max;
}
BENCHMARK(BM_RoundTripAgainstPing)
    ->ArgsProduct({{1, 10, 50, 200}, {1, 40}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One echo over loopback from each of the batch test's pool threads at once.
void BM_LoopbackEcho(benchmark::State& state)
{
    static pxn::LinuxIcmpEcho echo;
    int failures = 0;
    for (auto _ : state) {
        const pxn::EchoResult r = echo.echo(QStringLiteral("127.0.0.1"), kDataSize, 64, 4000);
        if (r.status != pxn::EchoResult::Status::Reply)
            ++failures;
    }
    state.counters["failures"] = failures;
    state.counters["echoes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopbackEcho)->Threads(1)->Threads(10)->Threads(40)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
