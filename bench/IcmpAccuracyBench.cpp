// How exactly and how fast the ICMP echo measures: its mean round trip to a host of known delay
// against the system's ping to the same host, and the cost of one echo over loopback.

#include "platform/linux/LinuxIcmpEcho.h"
#include "support/DelayedHostNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>

namespace {

constexpr int kEchoes = 20;
constexpr int kDataSize = 56;

// ping's mean round trip in ms, from its summary line "rtt min/avg/max/mdev = a/b/c/d ms".
std::optional<double> pingMean(const QString& address, QString& error)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(
            QStringLiteral("ping"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (program.isEmpty()) {
        error = QStringLiteral("ping is not installed");
        return std::nullopt;
    }
    QProcess ping;
    ping.start(program, {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(kEchoes),
                         QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-s"),
                         QString::number(kDataSize), address});
    if (!ping.waitForFinished(60000)) {
        ping.kill();
        ping.waitForFinished();
        error = QStringLiteral("ping did not finish");
        return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(ping.readAllStandardOutput());
    static const QRegularExpression summary(QStringLiteral("= [0-9.]+/([0-9.]+)/"));
    const QRegularExpressionMatch match = summary.match(output);
    if (!match.hasMatch()) {
        error = QStringLiteral("no summary from ping: ") + output +
                QString::fromLocal8Bit(ping.readAllStandardError());
        return std::nullopt;
    }
    return match.captured(1).toDouble();
}

void skip(benchmark::State& state, const QString& reason)
{
    state.SkipWithError(reason.toStdString().c_str());
}

void BM_RoundTripAgainstPing(benchmark::State& state)
{
    pxn::test::DelayedHostNamespace ns;
    if (!ns.available()) {
        skip(state, ns.unavailableReason());
        return;
    }
    const QString host = ns.addHost(std::chrono::milliseconds(state.range(0)));
    pxn::LinuxIcmpEcho echo;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kEchoes; ++i) {
            const pxn::EchoResult r = echo.echo(host, kDataSize, 64, 4000);
            if (r.status != pxn::EchoResult::Status::Reply) {
                skip(state, QStringLiteral("no reply: ") + r.error);
                return;
            }
            sum += r.roundTripMs;
        }
        ours = sum / kEchoes;
        QString error;
        const std::optional<double> mean = pingMean(host, error);
        if (!mean) {
            skip(state, error);
            return;
        }
        theirs = *mean;
    }
    state.counters["delay_ms"] = static_cast<double>(state.range(0));
    state.counters["ours_ms"] = ours;
    state.counters["ping_ms"] = theirs;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_RoundTripAgainstPing)
    ->Arg(50)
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
