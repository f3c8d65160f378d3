#pragma once

#include <array>
#include <optional>

namespace pxn {

// Statistics over the measurements of a LatencyWindow; round trips in milliseconds.
struct LatencyStats
{
    int samples = 0;
    int replies = 0;
    // over the replies; 0 without any
    double min = 0;
    double median = 0;
    double max = 0;
    // mean difference between successive replies
    double jitter = 0;
    double lossPercent = 0;
};

// The last kSize measurements of one line: a round trip each, or a loss. Its size is fixed, so a
// line costs the same however long the tests run.
class LatencyWindow
{
public:
    static constexpr int kSize = 20;

    // nullopt: no reply.
    void add(std::optional<double> roundTripMs);
    void clear() { m_count = m_next = 0; }
    int size() const { return m_count; }
    // Whether the latest measurement was a loss; false while empty.
    bool lastLost() const { return m_count > 0 && m_ms[std::size_t((m_next + kSize - 1) % kSize)] < 0; }
    // nullopt while the window is empty.
    std::optional<LatencyStats> stats() const;

private:
    // a loss is kept as a negative round trip
    std::array<float, kSize> m_ms{};
    int m_next = 0;
    int m_count = 0;
};

} // namespace pxn
