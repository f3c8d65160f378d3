/*
 * Reads the traffic counters of the watched connections and keeps them per slot, with their sums
 * in slot 0. Handles are set first, GetPerfStats takes a reading, and StatsXmit and StatsRecv
 * return that reading without asking Ras again.
 */
#include "vpn/TMagRasPer.h"

#include "shell/LogCategories.h"

namespace pxn {

TMagRasPer::TMagRasPer(Ras& ras) : m_ras(ras) {}

void TMagRasPer::setWatchedHandle(int slot, RasHandle handle)
{
    // slot 0 is the totals, never a connection
    if (slot >= 1 && slot < SlotCount)
        m_handles[slot] = handle;
}

RasHandle TMagRasPer::watchedHandle(int slot) const
{
    return validSlot(slot) ? m_handles[slot] : 0;
}

// One failed slot does not stop the others: if slot 1 has sent 100 bytes and slot 2 fails, the
// total is 100 and the result is slot 2's code.
quint32 TMagRasPer::GetPerfStats()
{
    quint32 result = 0;
    m_lastError.clear();
    m_sent[0] = 0;
    m_received[0] = 0;
    for (int slot = 1; slot < SlotCount; ++slot) {
        m_sent[slot] = 0;
        m_received[slot] = 0;
        if (m_handles[slot] == 0)
            continue;
        QString why;
        RasStatistics statistics;
        const quint32 code = m_ras.statistics(m_handles[slot], &statistics, &why);
        if (code != 0) {
            qCInfo(lcPlatform) << "traffic counters failed:" << code << why;
            if (result == 0) {
                result = code;
                m_lastError = why;
            }
            continue;
        }
        m_sent[slot] = statistics.bytesSent;
        m_received[slot] = statistics.bytesReceived;
        // Wraps modulo 2^32: 4294967290 plus 10 gives 4.
        m_sent[0] += statistics.bytesSent;
        m_received[0] += statistics.bytesReceived;
    }
    return result;
}

quint32 TMagRasPer::StatsXmit(int slot) const
{
    return validSlot(slot) ? m_sent[slot] : 0;
}

quint32 TMagRasPer::StatsRecv(int slot) const
{
    return validSlot(slot) ? m_received[slot] : 0;
}

// The handles go too, so they must be set again before the next reading.
void TMagRasPer::ResetPerfStats()
{
    m_handles.fill(0);
    m_sent.fill(0);
    m_received.fill(0);
    m_lastError.clear();
}

} // namespace pxn
