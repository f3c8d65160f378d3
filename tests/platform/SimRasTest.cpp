/*
 * Drives the simulated dialer through its public calls and compares status, projection, statistics
 * and notifications with what a script prescribes. In the fixture tests a scenario is set first,
 * then an entry is dialled, and clock->advance moves time to just before and exactly onto the
 * moment something is due. Two tests build their own dialer on the steady clock and wait in real
 * time instead. The last test calls the dialer from several threads while the main thread moves
 * the clock.
 */
#include "support/RasFixture.h"

#include <atomic>
#include <chrono>

namespace pxn::test {
namespace {

using namespace std::chrono_literals;

// The other fields keep the defaults of SimRasScenario, so a test adds only the settings it
// examines.
SimRasScenario connecting(qint64 dialMs)
{
    SimRasScenario s;
    s.dialMs = dialMs;
    return s;
}

class SimRasDial : public RasFixture
{
};

TEST_F(SimRasDial, passesThroughTheStatesOnItsOwnThreadToConnected)
{
    playFor(kServer, connecting(900));
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);

    // A step of 0 delivers what is due at the moment of the dial, which is the first state and
    // nothing more.
    clock->advance(0);
    EXPECT_EQ(log.states(handle), std::vector<quint16>{RasState::OpenPort});
    // One millisecond short of the 900: neither the queried state nor the last notified one may be
    // Connected yet.
    clock->advance(899);
    EXPECT_NE(status(handle).state, RasState::Connected);
    EXPECT_NE(log.states(handle).back(), RasState::Connected);
    clock->advance(1);

    // dialStates() does not include Connected, so it is appended. Comparing whole vectors also
    // rules out a state that is skipped, repeated or out of order.
    std::vector<quint16> expected(SimRas::dialStates().begin(), SimRas::dialStates().end());
    expected.push_back(RasState::Connected);
    EXPECT_EQ(log.states(handle), expected);
    for (const auto& item : log.items()) {
        EXPECT_EQ(item.error, 0u);
        // Notifications arrive on another thread, yet the log is read right after advance without
        // waiting. These tests therefore depend on advance returning only once the notifications
        // that are due have been delivered.
        EXPECT_NE(item.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(status(handle).state, RasState::Connected);
    EXPECT_EQ(status(handle).error, 0u);

    RasProjection projection;
    ASSERT_EQ(ras.projection(handle, &projection), 0u);
    // The first connection without a scripted address is expected to get exactly this one, so a
    // change to how addresses are handed out shows up here.
    EXPECT_EQ(projection.clientAddress, QStringLiteral("10.8.0.2"));

    QList<RasActiveConnection> active;
    ASSERT_EQ(ras.activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].handle, handle);
    EXPECT_EQ(active[0].entryName, QStringLiteral("e1"));
}

TEST_F(SimRasDial, aJumpOfTheClockDeliversEveryStateInOrder)
{
    playFor(kServer, connecting(5000));
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    // One step goes far beyond the 5000 ms dial. The states in between must still be notified one
    // by one, not merged into the final one.
    clock->advance(60000);
    const auto states = log.states(handle);
    ASSERT_EQ(states.size(), std::size_t(SimRas::dialStates().size() + 1));
    EXPECT_EQ(states.back(), RasState::Connected);
    // This works because the state numbers rise in the order of the dial. Equal neighbours would
    // pass as sorted, which is why the exact count is asserted first.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
}

struct FailureCase
{
    quint32 code;
    quint16 lastState; // how far the dial gets before the failure
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.code;
}

// RasFixture is already a googletest fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base class a second time.
class SimRasFailure : public RasFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SimRasFailure, endsWithTheCodeAndKeepsItsHandleUntilHangUp)
{
    SimRasScenario s = connecting(1000);
    s.result = GetParam().code;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    // A failure arrives when dialMs is over, the same moment at which a good dial would connect.
    clock->advance(1000);

    const auto items = log.items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().error, GetParam().code);
    EXPECT_EQ(items.back().state, GetParam().lastState);
    // The code comes with the last notification only; those before it report 0. Writing i + 1 on
    // the left avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        EXPECT_EQ(items[i].error, 0u);
    const auto states = log.states(handle);
    EXPECT_EQ(std::count(states.begin(), states.end(), RasState::Connected), 0);

    // The handle outlives the failure: it still answers with the code, but has no projection and
    // is not listed as active.
    EXPECT_EQ(status(handle).error, GetParam().code);
    RasProjection projection;
    EXPECT_EQ(ras.projection(handle, &projection), RasError::ProjectionNotComplete);
    QList<RasActiveConnection> active;
    ras.activeConnections(&active);
    EXPECT_TRUE(active.isEmpty());

    // hangUp is what ends a failed dial's handle, and here it does so with no clock step in
    // between.
    EXPECT_EQ(ras.hangUp(handle), 0u);
    RasConnectionStatus dead;
    EXPECT_EQ(ras.connectionStatus(handle, &dead), RasError::InvalidHandle);
    clock->advance(60000);
    // A minute later the log has not grown, so nothing is notified after the hang-up.
    EXPECT_EQ(log.size(), items.size());
}

// The codes the dial-state handling tells apart, and the edges of its range.
INSTANTIATE_TEST_SUITE_P(
    ErrorTable, SimRasFailure,
    ::testing::Values(
        FailureCase{602, RasState::ConnectDevice}, FailureCase{619, RasState::ConnectDevice},
        FailureCase{633, RasState::ConnectDevice}, FailureCase{691, RasState::Authenticate},
        FailureCase{720, RasState::Authenticated}, FailureCase{721, RasState::AllDevicesConnected},
        FailureCase{736, RasState::Authenticated}, FailureCase{756, RasState::ConnectDevice},
        FailureCase{769, RasState::ConnectDevice}, FailureCase{800, RasState::ConnectDevice},
        FailureCase{930, RasState::Authenticate}, FailureCase{1000, RasState::ConnectDevice},
        FailureCase{1001, RasState::ConnectDevice}),
    [](const auto& info) { return std::to_string(info.param.code); });

TEST_F(SimRasDial, aStartErrorRefusesTheDialAtOnce)
{
    SimRasScenario s;
    s.startError = RasError::PortNotAvailable;
    playFor(kServer, s);
    addEntry(QStringLiteral("e1"), kServer);
    // A value that is not 0 is planted so the test can see that a refused dial resets the handle.
    RasHandle handle = 77;
    QString why;
    EXPECT_EQ(
        ras.dial(RasPhonebook::AllUsers, QStringLiteral("e1"), {}, log.notifier(), &handle, &why),
        RasError::PortNotAvailable);
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(why.isEmpty());
    // A start error is told through the return value alone; no notification may follow, however
    // far the clock moves.
    clock->advance(10000);
    EXPECT_EQ(log.size(), 0u);
    // The refused attempt is still recorded, with its error as the start result.
    ASSERT_EQ(ras.dialLog().size(), 1);
    EXPECT_EQ(ras.dialLog()[0].startResult, RasError::PortNotAvailable);
}

TEST_F(SimRasDial, aStalledDialStaysInTheMiddleUntilHungUp)
{
    SimRasScenario s = connecting(1000);
    s.stall = true;
    s.hangUpMs = 0;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    // An hour against a dial time of one second: a stalled dial neither connects nor fails by
    // itself.
    clock->advance(3600 * 1000);
    EXPECT_EQ(status(handle).state, SimRas::dialStates().last());
    EXPECT_EQ(status(handle).error, 0u);
    QList<RasActiveConnection> active;
    ras.activeConnections(&active);
    // A stalled dial counts as active, unlike one that has failed.
    EXPECT_EQ(active.size(), 1);
    EXPECT_EQ(ras.hangUp(handle), 0u);
    EXPECT_EQ(ras.connectionStatus(handle, nullptr), RasError::InvalidHandle);
}

TEST_F(SimRasDial, aHangUpTakesItsTimeBeforeTheHandleDies)
{
    SimRasScenario s = connecting(100);
    s.hangUpMs = 300;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    clock->advance(100);
    ASSERT_EQ(ras.hangUp(handle), 0u);
    QList<RasActiveConnection> active;
    // The connection leaves the active list as soon as hangUp is called, although its handle goes
    // on answering Connected until the 300 ms are over. Code that waits for a line to be gone has
    // to query the handle, not the list.
    ras.activeConnections(&active);
    EXPECT_TRUE(active.isEmpty());
    clock->advance(299);
    EXPECT_EQ(status(handle).state, RasState::Connected);
    clock->advance(1);
    EXPECT_EQ(ras.connectionStatus(handle, nullptr), RasError::InvalidHandle);
    // A second hangUp on a dead handle reports InvalidHandle rather than success.
    EXPECT_EQ(ras.hangUp(handle), RasError::InvalidHandle);
}

TEST_F(SimRasDial, aLinkDropsAfterItsTimeAndItsHandleDiesOnHangUp)
{
    SimRasScenario s = connecting(1000);
    s.dropAfterMs = 60000;
    s.sentPerSecond = 100;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    // The drop is timed from Connected, not from the dial: 1000 ms of dialling plus 60000 ms up,
    // so the link still stands at 60999 and is gone at 61000.
    clock->advance(1000 + 59999);
    EXPECT_EQ(status(handle).state, RasState::Connected);
    clock->advance(1);
    EXPECT_EQ(status(handle).state, RasState::Disconnected);
    EXPECT_EQ(status(handle).error, RasError::PortDisconnected);
    // the drop is seen by querying; the dial's notifications ended with Connected
    EXPECT_EQ(log.states(handle).back(), RasState::Connected);

    RasProjection projection;
    // A dropped link answers NoConnection here, where a failed dial answers ProjectionNotComplete.
    EXPECT_EQ(ras.projection(handle, &projection), RasError::NoConnection);
    // A further hour at 100 bytes a second would add 360000. The count has to stay at 100 times 60
    // seconds, and the handle has to stay valid, since this scenario sets no linger of its own.
    clock->advance(3600 * 1000);
    RasStatistics stats;
    ASSERT_EQ(ras.statistics(handle, &stats), 0u);
    EXPECT_EQ(stats.bytesSent, 6000u); // frozen at the drop
    EXPECT_EQ(status(handle).state, RasState::Disconnected);

    ASSERT_EQ(ras.hangUp(handle), 0u);
    EXPECT_EQ(ras.connectionStatus(handle, nullptr), RasError::InvalidHandle);
    EXPECT_EQ(ras.statistics(handle, &stats), RasError::InvalidHandle);
}

TEST_F(SimRasDial, aDroppedLinkLeftAloneDiesAfterItsLinger)
{
    SimRasScenario s = connecting(0);
    s.dropAfterMs = 1000;
    s.lingerMs = 5000;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    // The linger starts at the drop: 0 ms of dialling, 1000 up and 5000 lingering put the handle's
    // end at 6000, so it must still answer at 5999.
    clock->advance(5999);
    EXPECT_EQ(status(handle).state, RasState::Disconnected);
    clock->advance(1);
    EXPECT_EQ(ras.connectionStatus(handle, nullptr), RasError::InvalidHandle);
}

TEST_F(SimRasDial, deletingTheEntryLeavesItsConnectionUp)
{
    playFor(kServer, connecting(100));
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    clock->advance(100);
    // Only the phonebook entry goes. The live connection must not depend on it, not even for the
    // entry name it reports below.
    ASSERT_EQ(ras.deleteEntry(RasPhonebook::AllUsers, QStringLiteral("e1")), 0u);
    clock->advance(10000);
    EXPECT_EQ(status(handle).state, RasState::Connected);
    QList<RasActiveConnection> active;
    ras.activeConnections(&active);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].entryName, QStringLiteral("e1"));
}

TEST_F(SimRasDial, eachConnectionGetsItsOwnTunnelAddressUnlessScripted)
{
    playFor(kServer, connecting(0));
    SimRasScenario fixed = connecting(0);
    fixed.clientAddress = QStringLiteral("172.20.1.9");
    playFor(QStringLiteral("127.0.0.12"), fixed);
    const RasHandle a = dialServer(QStringLiteral("a"), kServer);
    const RasHandle b = dialServer(QStringLiteral("b"), kServer);
    const RasHandle c = dialServer(QStringLiteral("c"), QStringLiteral("127.0.0.12"));
    // With a dial time of 0 all three connections are due at once, so a step of 0 is enough to
    // bring them up.
    clock->advance(0);
    RasProjection pa, pb, pc;
    ASSERT_EQ(ras.projection(a, &pa), 0u);
    ASSERT_EQ(ras.projection(b, &pb), 0u);
    ASSERT_EQ(ras.projection(c, &pc), 0u);
    EXPECT_NE(pa.clientAddress, pb.clientAddress);
    EXPECT_EQ(pc.clientAddress, QStringLiteral("172.20.1.9"));

    QList<RasActiveConnection> active;
    ras.activeConnections(&active);
    ASSERT_EQ(active.size(), 3);
    EXPECT_EQ(active[0].handle, a); // oldest first
    EXPECT_EQ(active[2].handle, c);
}

TEST_F(SimRasDial, theScenarioOfTheEntryNameComesBeforeTheServerAndTheDefault)
{
    // The three levels get different outcomes so that each dial shows which one was used. The
    // entry's 0 must beat the failures set for the server and the default: special connects, plain
    // gets the server's code, and other, at an unscripted address, gets the default's.
    script.defaults.result = RasError::VpnFailed;
    SimRasScenario byServer;
    byServer.result = RasError::AuthenticationFailure;
    script.byServer.insert(kServer, byServer);
    SimRasScenario byEntry;
    byEntry.result = 0;
    script.byEntry.insert(QStringLiteral("special"), byEntry);
    ras.setScript(script);

    const RasHandle special = dialServer(QStringLiteral("special"), kServer);
    const RasHandle plain = dialServer(QStringLiteral("plain"), kServer);
    const RasHandle other = dialServer(QStringLiteral("other"), QStringLiteral("127.0.0.99"));
    clock->advance(10000);
    EXPECT_EQ(status(special).state, RasState::Connected);
    EXPECT_EQ(status(plain).error, RasError::AuthenticationFailure);
    EXPECT_EQ(status(other).error, RasError::VpnFailed);
}

TEST_F(SimRasDial, theDialLogKeepsWhatWasDialledNotWhatCameLater)
{
    playFor(kServer, connecting(0));
    RasEntryProperties props = vpnEntry(kServer);
    props.encryption = RasEncryption::StrongestRequired;
    props.requireMsChap2 = true;
    ASSERT_EQ(ras.setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("e1"), props), 0u);
    const RasCredentials creds{QStringLiteral("hk02vpn"), QStringLiteral("Hk02-Pass"), {}};
    ASSERT_EQ(ras.setCredentials(RasPhonebook::AllUsers, QStringLiteral("e1"), creds), 0u);
    // Moves the clock off its starting point, so atMs in the record shows when the dial was made.
    clock->advance(1234);
    RasHandle handle = 0;
    ASSERT_EQ(
        ras.dial(RasPhonebook::AllUsers, QStringLiteral("e1"), creds, log.notifier(), &handle), 0u);
    // The entry is changed after the dial. The record must still equal the earlier properties, so
    // it cannot simply look the entry up again when the log is read.
    RasEntryProperties changed = props;
    changed.localPhoneNumber = QStringLiteral("127.0.0.99");
    ASSERT_EQ(ras.setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("e1"), changed), 0u);

    const auto records = ras.dialLog();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].handle, handle);
    EXPECT_EQ(records[0].entryName, QStringLiteral("e1"));
    EXPECT_EQ(records[0].phonebook, RasPhonebook::AllUsers);
    EXPECT_EQ(records[0].properties, props);
    EXPECT_EQ(records[0].credentials, creds);
    EXPECT_EQ(records[0].atMs, 1234);
}

// One run of the counters; upMs is the time after Connected, not after the dial.
struct TrafficCase
{
    const char* name;
    quint32 start;
    quint64 perSecond;
    qint64 upMs;
};

void PrintTo(const TrafficCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimRasTraffic : public RasFixture, public ::testing::WithParamInterface<TrafficCase>
{
};

TEST_P(SimRasTraffic, countsAtItsRateModulo2To32)
{
    const TrafficCase& c = GetParam();
    SimRasScenario s = connecting(1000);
    s.sentStart = c.start;
    s.sentPerSecond = c.perSecond;
    // The received side starts at half the value and runs at three times the rate, so mixing up
    // the two directions gives wrong numbers in both.
    s.receivedStart = c.start / 2;
    s.receivedPerSecond = c.perSecond * 3;
    playFor(kServer, s);
    const RasHandle handle = dialServer(QStringLiteral("e1"), kServer);
    clock->advance(999);
    RasStatistics stats;
    ASSERT_EQ(ras.statistics(handle, &stats), 0u);
    // This holds for cases with a start value too: sentStart becomes visible only once the link is
    // up.
    EXPECT_EQ(stats.bytesSent, 0u); // nothing flows while dialling
    clock->advance(1 + c.upMs);
    ASSERT_EQ(ras.statistics(handle, &stats), 0u);

    const auto expected = [&](quint32 start, quint64 rate) {
        // The product is formed before the division so that parts of a second count: 3 a second
        // for 1999 ms is 5997 / 1000, giving 5. It needs 128 bits because 200000000000 times
        // 100000000 is 2 * 10^19, more than an unsigned 64-bit number can hold.
        const unsigned __int128 total = start + static_cast<unsigned __int128>(rate) *
                                                    static_cast<unsigned __int128>(c.upMs) / 1000;
        // Keeps the low 32 bits, as the counter wraps: 0xfffff000 plus 4096 a second for 2 seconds
        // is 0x100001000, which reads as 0x1000.
        return quint32(total & 0xffffffffu);
    };
    EXPECT_EQ(stats.bytesSent, expected(c.start, c.perSecond));
    EXPECT_EQ(stats.bytesReceived, expected(c.start / 2, c.perSecond * 3));
    // Counted from Connected, so the 1000 ms of dialling are not in it.
    EXPECT_EQ(stats.connectedMs, quint32(c.upMs));
}

// In wrapsManyTimes, 1000000000 a second for 5 seconds is 5000000000, which reads as 705032704.
// The received side reaches 15000000000 and wraps three times.
INSTANTIATE_TEST_SUITE_P(
    Counters, SimRasTraffic,
    ::testing::Values(TrafficCase{"plain", 0, 1000, 2500}, TrafficCase{"partOfASecond", 0, 3, 1999},
                      TrafficCase{"wrapsFromNearTheTop", 0xfffff000u, 4096, 2000},
                      TrafficCase{"wrapsManyTimes", 0, 1000000000, 5000},
                      TrafficCase{"aDayAtAHighRate", 123, 3000000007ull, 86400 * 1000LL},
                      TrafficCase{"rateTimesTimeBeyond64Bits", 9, 200000000000ull, 100000000LL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimRasRealTime, dialsOnTheSteadyClockWithoutBeingDriven)
{
    NotificationLog log; // outlives the dialer
    SimRasScript script;
    script.defaults.dialMs = 30;
    SimRas ras(std::make_shared<SteadySimClock>(), script);
    ASSERT_EQ(
        ras.setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("e1"), vpnEntry(kServer)),
        0u);
    RasHandle handle = 0;
    ASSERT_EQ(ras.dial(RasPhonebook::AllUsers, QStringLiteral("e1"), {}, log.notifier(), &handle),
              0u);
    // Five seconds for a 30 ms dial leaves room on a busy machine; the loop ends as soon as
    // Connected is seen, so a normal run stays short.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto states = log.states(handle);
        if (!states.empty() && states.back() == RasState::Connected)
            break;
        std::this_thread::sleep_for(2ms);
    }
    // Has to stop the test when the log is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.states(handle).empty());
    EXPECT_EQ(log.states(handle).back(), RasState::Connected);
}

TEST(SimRasRealTime, destructionStopsADialInFlight)
{
    // Shared ownership keeps the counter alive for the notifier's copy, so a notification that
    // came too late would be counted instead of writing to a variable that is gone.
    auto counter = std::make_shared<std::atomic<int>>(0);
    {
        SimRasScript script;
        script.defaults.dialMs = 50;
        SimRas ras(std::make_shared<SteadySimClock>(), script);
        ASSERT_EQ(
            ras.setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("e1"), vpnEntry(kServer)),
            0u);
        RasHandle handle = 0;
        ASSERT_EQ(ras.dial(
                      RasPhonebook::AllUsers, QStringLiteral("e1"), {},
                      [counter](RasHandle, quint16, quint32) { ++*counter; }, &handle),
                  0u);
        // Ten milliseconds into a 50 ms dial the scope ends, so the dialer is destroyed with
        // states still to come.
        std::this_thread::sleep_for(10ms);
    }
    // Read once the destructor has returned. The 100 ms that follow reach past the planned end of
    // the dial, so anything still running would raise the count.
    const int atEnd = counter->load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter->load(), atEnd);
}

// Dials, queries and hang-ups from several threads while the clock runs.
// Meant to be run under ThreadSanitizer as well.
TEST_F(SimRasDial, concurrentCallsAndNotificationsStayConsistent)
{
    constexpr int kDials = 12;
    for (int i = 0; i < kDials; ++i) {
        // Dial times run from 100 to 507 ms, so the dials overlap but end at different steps.
        // Numbers 0, 3, 6 and 9 fail; 1 and 5 connect and drop after 500 ms; 9 has a drop time too
        // but never connects.
        SimRasScenario s = connecting(100 + 37 * i);
        s.result = i % 3 == 0 ? RasError::AuthenticationFailure : 0;
        s.dropAfterMs = i % 4 == 1 ? 500 : -1;
        s.sentPerSecond = 1000;
        playFor(QStringLiteral("127.0.1.%1").arg(i), s);
    }
    std::vector<RasHandle> handles;
    for (int i = 0; i < kDials; ++i)
        handles.push_back(
            dialServer(QStringLiteral("e%1").arg(i), QStringLiteral("127.0.1.%1").arg(i)));
    // Delivers the first state of each dial before the other threads start. Without it a quick
    // hang-up could leave a log empty, and the checks at the end count on at least one state.
    clock->advance(0);

    std::atomic<bool> stop{false};
    // The answers are ignored because handles may die between two calls. What matters is that the
    // calls can run beside the clock and the hang-ups. The handles vector itself is no longer
    // changed, so it can be read without a lock.
    std::thread reader([&] {
        while (!stop.load()) {
            for (RasHandle h : handles) {
                RasConnectionStatus s;
                RasStatistics st;
                RasProjection p;
                ras.connectionStatus(h, &s);
                ras.statistics(h, &st);
                ras.projection(h, &p);
            }
            QList<RasActiveConnection> active;
            ras.activeConnections(&active);
        }
    });
    std::thread hanger([&] {
        for (int i = 0; i < kDials; i += 5)
            ras.hangUp(handles[i]);
    });
    // 200 steps of 10 ms make 2000 ms, well past the longest dial at 507 and the last drop at 285
    // + 500 = 785.
    for (int step = 0; step < 200; ++step)
        clock->advance(10);
    // The reader is stopped only after the hang-ups are done and the clock has finished, so it
    // queries throughout both.
    hanger.join();
    stop = true;
    reader.join();

    for (int i = 0; i < kDials; ++i) {
        const auto states = log.states(handles[i]);
        ASSERT_FALSE(states.empty()) << i;
        // A dial that was hung up may have a short log, so only its beginning and its order are
        // certain; Connected cannot be demanded here.
        EXPECT_EQ(states.front(), RasState::OpenPort) << i;
        EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << i;
    }
}

} // namespace
} // namespace pxn::test
