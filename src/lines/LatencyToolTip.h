#pragma once

#include "lines/LineLatency.h"
#include "shell/Language.h"

#include <QString>

namespace pxn {

struct ps;

// One line of statistics: the round trips of the window, or that none came back.
QString latencyStatsText(const Texts& texts, const LatencyStats& stats);
// The delay cell's tool tip: the statistics, and for a line whose echo failed what its VPN port
// answered, with the note that L2TP cannot be probed for a line that offers it. Empty before the
// first measurement.
QString latencyToolTip(const Texts& texts, const ps& row, const LineLatency& latency);

} // namespace pxn
