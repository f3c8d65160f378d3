#pragma once

#include "lines/LatencyWindow.h"

#include <optional>

namespace pxn {

// What a TCP connection to the VPN port of a line that dropped the echo found.
struct VpnPortProbe
{
    bool open = false;
    double connectMs = 0; // when open
};

// The recent measurements of one row, beside its record: the statistics window, and the VPN
// port's answer while the last echo failed.
struct LineLatency
{
    LatencyWindow window;
    std::optional<VpnPortProbe> probe;
};

} // namespace pxn
