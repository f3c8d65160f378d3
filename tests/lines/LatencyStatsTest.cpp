// The statistics window of a line and the texts that show it.

#include "lines/LatencyToolTip.h"
#include "lines/LatencyWindow.h"
#include "lines/ps.h"
#include "support/NativeBackends.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace pxn;

namespace {

// Stands for a measurement that got no reply, so that losses stand out among the numbers in the
// tables.
constexpr std::nullopt_t kLost = std::nullopt;

// Feeds each row's samples to a fresh window, oldest first, and compares every field of the
// result, so no case inherits samples from the one before.
TEST(LatencyWindow, StatisticsOfTheMeasurementsInTheWindow)
{
    struct Expected
    {
        // Losses count in samples but not in replies; min, median, max and jitter come from the
        // replies alone and are 0 when there are none.
        int samples, replies;
        // The jitter is the mean absolute step from one reply to the next, passing over losses:
        // 40, 10, 30, 20 steps by 30, 20 and 10, which gives 20. Nineteen 5s and a 7 make nineteen
        // steps, of which only the last is not zero, hence 2/19.
        double min, median, max, jitter, lossPercent;
    };
    const struct
    {
        const char* what;
        std::vector<std::optional<double>> samples;
        Expected expected;
    } cases[] = {
        {"one reply", {12.5}, {1, 1, 12.5, 12.5, 12.5, 0, 0}},
        {"even count: the middle two", {40, 10, 30, 20}, {4, 4, 10, 25, 40, 20, 0}},
        {"losses count only in the loss", {10, kLost, 30, kLost}, {4, 2, 10, 20, 30, 20, 50}},
        {"every other lost", {100, kLost, 101, kLost, 100, kLost}, {6, 3, 100, 100, 101, 1, 50}},
        {"nothing came back", {kLost, kLost, kLost}, {3, 0, 0, 0, 0, 0, 100}},
        // the five oldest have left the window
        {"only the last twenty",
         {900, 900, kLost, 900, 900, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7},
         {20, 20, 5, 5, 7, 2.0 / 19, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LatencyWindow window;
        for (const std::optional<double>& sample : c.samples)
            window.add(sample);
        const std::optional<LatencyStats> stats = window.stats();
        // Fatal on purpose: the lines below dereference the optional.
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->samples, c.expected.samples);
        EXPECT_EQ(stats->replies, c.expected.replies);
        EXPECT_DOUBLE_EQ(stats->min, c.expected.min);
        EXPECT_DOUBLE_EQ(stats->median, c.expected.median);
        EXPECT_DOUBLE_EQ(stats->max, c.expected.max);
        EXPECT_NEAR(stats->jitter, c.expected.jitter, 1e-6);
        EXPECT_DOUBLE_EQ(stats->lossPercent, c.expected.lossPercent);
    }
    // A window without samples has no statistics at all, whereas one holding only losses has them,
    // with a loss of 100%.
    EXPECT_FALSE(LatencyWindow().stats());
}

const CharMapper& mapper()
{
    return test::nativeMapper();
}

// Sets the one field of the row that the expected texts depend on.
ps rowWithL2tp(const QString& l2tpstatus)
{
    ps row;
    row.l2tpstatus = l2tpstatus;
    return row;
}

TEST(LatencyToolTip, StatisticsAndTheVpnPortInEachLanguage)
{
    LineLatency answering;
    // Replies of 100.04 and 100.52 around one loss: the median 100.28 shows as 100.3, the jitter
    // 0.48 as 0.5, and one loss in three as 33%.
    answering.window.add(100.04);
    answering.window.add(std::nullopt);
    answering.window.add(100.52);
    // Any probe result adds the line about blocked ping, even beside replies as here; 45.4 is
    // shown as 45.
    answering.probe = VpnPortProbe{true, 45.4};
    LineLatency closed;
    closed.window.add(std::nullopt);
    closed.probe = VpnPortProbe{false, 0};

    const struct
    {
        int language;
        // "yes" and "支持" bring the closing line about L2TP, "-" and "不支持" leave it out.
        QString l2tp;
        const LineLatency* latency;
        const char* text;
    } cases[] = {
        {kLanguageEnglish, QStringLiteral("yes"), &answering,
         "Last 3 tests: round trip min 100.0 ms, median 100.3 ms, max 100.5 ms; jitter 0.5 ms, "
         "loss 33%\nping blocked; VPN port answers in 45 ms\nL2TP (UDP) cannot be probed this "
         "way"},
        {kLanguageEnglish, QStringLiteral("-"), &closed,
         "Last 1 tests: no reply, loss 100%\nping blocked; VPN port closed"},
        {kLanguageSimplified, QStringLiteral("支持"), &answering,
         "最近3次测速：往返最小100.0 ms，中位100.3 ms，最大100.5 ms；抖动0.5 ms，丢包33%\n"
         "禁ping；VPN端口45 ms应答\nL2TP走UDP，无法这样探测"},
        {kLanguageSimplified, QStringLiteral("不支持"), &closed,
         "最近1次测速均无应答，丢包100%\n禁ping；VPN端口已关闭"},
        {kLanguageTraditional, QStringLiteral("支持"), &closed,
         "最近1次測速均無應答，丟包100%\n禁ping；VPN端口已關閉\nL2TP走UDP，無法這樣探測"},
    };
    for (const auto& c : cases) {
        // The expected Traditional texts need the system's own character mapping; without it only
        // these rows are passed over and the others still count.
        if (c.language == kLanguageTraditional && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.text);
        const Texts texts(c.language, mapper());
        EXPECT_EQ(latencyToolTip(texts, rowWithL2tp(c.l2tp), *c.latency),
                  QString::fromUtf8(c.text));
    }
    // before the first measurement the cell has no tool tip
    EXPECT_TRUE(latencyToolTip(Texts(kLanguageEnglish, mapper()),
                               rowWithL2tp(QStringLiteral("yes")), LineLatency{})
                    .isEmpty());
}

} // namespace
