/*
 * Builds tool tip text from a line's measured data. latencyToolTip puts the statistics first, if
 * the window holds a measurement, and below them what the port probe found, joined by line breaks;
 * with neither, the result is an empty string.
 */
#include "lines/LatencyToolTip.h"

#include "lines/LatencyMessages.h"
#include "lines/LineMessages.h"
#include "lines/ps.h"

#include <QStringList>

namespace pxn {

namespace {

QString milliseconds(double ms)
{
    return QString::number(ms, 'f', 1);
}

// The L2TP column holds the supported text in the language of the fill.
bool offersL2tp(const Texts& texts, const ps& row)
{
    // The row keeps the wording it was filled with, so a later language switch must not change the
    // answer; hence all three forms are compared.
    return row.l2tpstatus == kL2tpSupported.simplified ||
           row.l2tpstatus == kL2tpSupported.english ||
           row.l2tpstatus == texts.ToTraditional(kL2tpSupported.simplified);
}

} // namespace

QString latencyStatsText(const Texts& texts, const LatencyStats& stats)
{
    const QString samples = QString::number(stats.samples);
    if (stats.replies == 0)
        return texts(kLatencyNoReply).arg(samples);
    // One arg call with six strings fills %1 to %6 in a single pass; the bare percent sign after
    // %6 stays as text.
    return texts(kLatencyStats)
        .arg(samples, milliseconds(stats.min), milliseconds(stats.median), milliseconds(stats.max),
             milliseconds(stats.jitter), QString::number(qRound(stats.lossPercent)));
}

QString latencyToolTip(const Texts& texts, const ps& row, const LineLatency& latency)
{
    QStringList lines;
    if (const std::optional<LatencyStats> stats = latency.window.stats())
        lines << latencyStatsText(texts, *stats);
    if (latency.probe) {
        lines << (latency.probe->open ? texts(kVpnPortAnswers).arg(qRound(latency.probe->connectMs))
                                      : texts(kVpnPortClosed));
        if (offersL2tp(texts, row))
            lines << texts(kL2tpNotProbed);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace pxn
