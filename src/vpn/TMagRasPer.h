#pragma once

#include "platform/Ras.h"

#include <QString>
#include <array>

namespace pxn {

// The traffic counter component. Slots 1 and up each watch a connection
// handle; slot 0 holds the totals over them. Counters are unsigned 32-bit
// and wrap around as the connection's own do.
class TMagRasPer
{
public:
    static constexpr int SlotCount = 4;

    explicit TMagRasPer(Ras& ras);

    // slot 1 .. SlotCount-1; 0 stops watching
    void setWatchedHandle(int slot, RasHandle handle);
    RasHandle watchedHandle(int slot) const;

    // Reads the counters of every watched handle and sums them into slot 0.
    // A slot whose connection is gone reads 0; the result is then the error
    // of the first such slot.
    quint32 GetPerfStats();
    quint32 StatsXmit(int slot = 0) const;
    quint32 StatsRecv(int slot = 0) const;

    // Counters and watched handles cleared.
    void ResetPerfStats();

    QString LastError() const { return m_lastError; }

private:
    static bool validSlot(int slot) { return slot >= 0 && slot < SlotCount; }

    Ras& m_ras;
    std::array<RasHandle, SlotCount> m_handles{};
    std::array<quint32, SlotCount> m_sent{};
    std::array<quint32, SlotCount> m_received{};
    QString m_lastError;
};

} // namespace pxn
