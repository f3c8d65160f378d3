/*
 * Checks how TMagRasPer reads the traffic counters of connections. Simulated connections with a
 * chosen start value and rate are dialled and their handles put into slots, and the fixture's
 * clock is moved by hand, so each expected count is exact. setWatchedHandle chooses what is read,
 * GetPerfStats does the reading, and StatsXmit and StatsRecv return the figures of that last
 * reading, with slot 0 holding the sum.
 */
#include "vpn/TMagRasPer.h"

#include "support/RasFixture.h"

namespace pxn::test {
namespace {

class TMagRasPerTest : public RasFixture
{
protected:
    TMagRasPer per{ras};

    // With dialMs at 0 the dial is due at once, and advance(0) lets it happen without time
    // passing, so the first reading equals sentStart.
    RasHandle up(const QString& server, quint32 sentStart, quint64 sentPerSecond,
                 quint64 receivedPerSecond)
    {
        SimRasScenario s;
        s.dialMs = 0;
        s.sentStart = sentStart;
        s.sentPerSecond = sentPerSecond;
        s.receivedPerSecond = receivedPerSecond;
        playFor(server, s);
        const RasHandle handle = dialServer(server, server);
        clock->advance(0);
        return handle;
    }
};

TEST_F(TMagRasPerTest, theWatchedHandleOfSlot1GivesTheTotalsOfSlot0)
{
    const RasHandle handle = up(QStringLiteral("127.0.0.11"), 0, 1500, 2500);
    per.setWatchedHandle(1, handle);
    // Four seconds at 1500 and 2500 per second give 6000 sent and 10000 received.
    clock->advance(4000);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 6000u);
    EXPECT_EQ(per.StatsRecv(), 10000u);
    EXPECT_EQ(per.StatsXmit(1), 6000u);

    clock->advance(1000);
    EXPECT_EQ(per.StatsXmit(), 6000u); // only GetPerfStats reads
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 7500u);
}

TEST_F(TMagRasPerTest, totalsAddTheSlotsAndWrapAt32Bits)
{
    // 0xffffff00 + 0x200 is 0x100000100, of which 32 bits keep 0x100. The clock stands still, so
    // b's rate adds nothing.
    const RasHandle a = up(QStringLiteral("127.0.0.11"), 0xffffff00u, 0, 0);
    const RasHandle b = up(QStringLiteral("127.0.0.12"), 0x200u, 1000, 0);
    per.setWatchedHandle(1, a);
    per.setWatchedHandle(2, b);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(1), 0xffffff00u);
    EXPECT_EQ(per.StatsXmit(2), 0x200u);
    EXPECT_EQ(per.StatsXmit(0), 0x100u);
}

TEST_F(TMagRasPerTest, aCounterPast4294967295StartsAgainFromZero)
{
    // The start value is 296 below 2^32, so one second at 1000 per second passes the limit.
    const RasHandle handle = up(QStringLiteral("127.0.0.11"), 4294967000u, 1000, 0);
    per.setWatchedHandle(1, handle);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 4294967000u);
    clock->advance(1000);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 704u); // 4294967000 + 1000 - 2^32
}

TEST_F(TMagRasPerTest, aGoneConnectionReadsZeroAndSaysWhy)
{
    const RasHandle handle = up(QStringLiteral("127.0.0.11"), 5000, 0, 0);
    per.setWatchedHandle(1, handle);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    // A reading other than zero comes first, so the zero at the end shows that the failed read
    // cleared the old figure.
    ASSERT_EQ(per.StatsXmit(), 5000u);
    ASSERT_EQ(ras.hangUp(handle), 0u);
    clock->advance(1000);
    EXPECT_EQ(per.GetPerfStats(), RasError::InvalidHandle);
    EXPECT_FALSE(per.LastError().isEmpty());
    EXPECT_EQ(per.StatsXmit(), 0u);
}

TEST_F(TMagRasPerTest, resetClearsCountersAndWatchedHandles)
{
    const RasHandle handle = up(QStringLiteral("127.0.0.11"), 5000, 100, 100);
    per.setWatchedHandle(1, handle);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    per.ResetPerfStats();
    EXPECT_EQ(per.StatsXmit(), 0u);
    EXPECT_EQ(per.StatsRecv(), 0u);
    EXPECT_EQ(per.watchedHandle(1), 0u);
    // The connection is still up and counting, so a zero after this read shows that the reset
    // dropped the handle too. Reading with nothing watched counts as success.
    clock->advance(1000);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 0u);
}

TEST_F(TMagRasPerTest, slot0IsTheTotalsAndNeverWatched)
{
    const RasHandle handle = up(QStringLiteral("127.0.0.11"), 5000, 0, 0);
    // Slot 0 and SlotCount lie just outside the slots that can be watched. Both calls must be
    // ignored, and reading slot -1 gives 0 as well.
    per.setWatchedHandle(0, handle);
    per.setWatchedHandle(TMagRasPer::SlotCount, handle);
    EXPECT_EQ(per.watchedHandle(0), 0u);
    ASSERT_EQ(per.GetPerfStats(), 0u);
    EXPECT_EQ(per.StatsXmit(), 0u);
    EXPECT_EQ(per.StatsXmit(-1), 0u);
}

} // namespace
} // namespace pxn::test
