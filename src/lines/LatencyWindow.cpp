/*
 * Keeps a line's measurements in a ring of kSize floats and computes the statistics afresh on each
 * call of stats. m_next is the slot written next, so once the ring is full, add overwrites the
 * oldest value.
 */
#include "lines/LatencyWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pxn {

void LatencyWindow::add(std::optional<double> roundTripMs)
{
    // Negative input is raised to 0, because a value below 0 marks a loss.
    m_ms[std::size_t(m_next)] = roundTripMs ? float(std::max(*roundTripMs, 0.0)) : -1.0f;
    m_next = (m_next + 1) % kSize;
    m_count = std::min(m_count + 1, kSize);
}

std::optional<LatencyStats> LatencyWindow::stats() const
{
    if (m_count == 0)
        return std::nullopt;
    // oldest first, so that the jitter follows the order of the measurements
    std::vector<double> replies;
    replies.reserve(std::size_t(m_count));
    // With 5 of 20 slots filled m_next is 5 and the oldest is slot 0; when full with m_next 3 it
    // is slot 3.
    const int oldest = (m_next - m_count + kSize) % kSize;
    for (int i = 0; i < m_count; ++i) {
        const float ms = m_ms[std::size_t((oldest + i) % kSize)];
        if (ms >= 0)
            replies.push_back(ms);
    }

    LatencyStats stats;
    stats.samples = m_count;
    stats.replies = int(replies.size());
    stats.lossPercent = 100.0 * (m_count - stats.replies) / m_count;
    if (replies.empty())
        return stats;
    double differences = 0;
    // Losses are already left out: 10, loss, 14 gives one difference of 4. This must run before
    // the sort destroys the measuring order.
    for (std::size_t i = 1; i < replies.size(); ++i)
        differences += std::abs(replies[i] - replies[i - 1]);
    if (replies.size() > 1)
        stats.jitter = differences / double(replies.size() - 1);
    std::sort(replies.begin(), replies.end());
    const std::size_t n = replies.size();
    stats.min = replies.front();
    stats.max = replies.back();
    stats.median = n % 2 != 0 ? replies[n / 2] : (replies[n / 2 - 1] + replies[n / 2]) / 2;
    return stats;
}

} // namespace pxn
