// The connection session on the simulated dialer and the manual clock, with
// no window: what each look of the supervision finds in each phase, what the
// teardown leaves behind, the phase signal, and the close during a wait.
#include "vpn/ConnectionSession.h"

#include "platform/sim/SimRas.h"
#include "shell/ClientState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "vpn/TMagRasEdt.h"
#include "vpn/TMagRasPer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>

namespace pxn {

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in the enum's own
// namespace, outside the unnamed one below. A failed comparison then shows the phase name, not a
// bare value.
void PrintTo(ConnectionPhase phase, std::ostream* os)
{
    *os << connectionPhaseName(phase).toStdString();
}

namespace {

using PhaseChange = std::tuple<ConnectionPhase, ConnectionPhase, quint32>;

// Each test gets its own session, dialer and clocks. A test sets a scenario with play(), starts an
// attempt with dial(), moves time by hand, and then plays the part of the handlers itself, since
// check() gives a verdict and leaves the phase to the caller.
class ConnectionSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One advance() of the manual clock also moves the dialer's clock, so the session and the
        // simulated dial see the same time. The hook holds its own shared pointer to that clock.
        clock.setOnAdvance([sim = simClock](qint64 ms) { sim->advance(ms); });
        // Connected before open(), so a change signalled by opening would be recorded too. Session
        // and test live on one thread, so the slot runs directly and the list is up to date as
        // soon as enter() returns.
        QObject::connect(&session, &ConnectionSession::phaseChanged, &session,
                         [this](ConnectionPhase from, ConnectionPhase to, quint32 code) {
                             changes.append({from, to, code});
                         });
        session.open();
    }

    void play(const SimRasScenario& scenario)
    {
        // The script is new on each call, so nothing set by an earlier play() carries over to the
        // next case.
        SimRasScript script;
        script.defaults = scenario;
        ras.setScript(script);
    }

    // What the connect command does with the session: the attempt begins, a
    // fresh entry is written and dialled.
    void dial(const QString& entryName)
    {
        // The phase must leave idle before anything is dialled, as the expected signal list starts
        // with Idle to Dialling. A failed ASSERT below ends only this helper and the calling test
        // runs on, so a first failure here explains any that follow.
        session.enter(ConnectionPhase::Dialling);
        TMagRasEdt& edt = *session.entry();
        edt.PPPDefault();
        // entryExists() looks in the same all-users phonebook; with another location here its
        // answers would say nothing about this entry.
        edt.PBLocation = RasPhonebook::AllUsers;
        edt.DeviceType = QStringLiteral("vpn");
        edt.LocalPhoneNumber = QStringLiteral("127.0.0.11");
        edt.UserName = QStringLiteral("demo");
        edt.Password = QStringLiteral("demo123");
        state.RasEntryName = entryName;
        ASSERT_EQ(edt.PutAllEntryProps(entryName), 0u);
        ASSERT_EQ(edt.PutDialProps(entryName), 0u);
        ASSERT_EQ(session.startDial(entryName), 0u);
        ASSERT_NE(session.handle(), 0u);
    }

    QList<RasActiveConnection> links()
    {
        QList<RasActiveConnection> connections;
        ras.activeConnections(&connections);
        return connections;
    }
    bool entryExists(const QString& entry)
    {
        // The properties are not wanted, so no buffer is passed; a return code of 0 means that the
        // entry was found.
        return ras.entryProperties(RasPhonebook::AllUsers, entry, nullptr) == 0;
    }

    // The order of these members matters: the session is built from the state, the dialer and the
    // clock, so they come before it and are destroyed after it. The dialer in turn needs simClock
    // first.
    ClientState state;
    std::shared_ptr<ManualSimClock> simClock = std::make_shared<ManualSimClock>();
    SimRas ras{simClock};
    ManualClock clock;
    ConnectionSession session{state, ras, clock};
    QList<PhaseChange> changes;
};

// phase x what the dialer did x which look -> verdict, then the teardown the
// handlers run for it: a link that came up keeps its link and loses its
// entry; a failed, stalled or dropped one is hung up and its entry deleted.
TEST_F(ConnectionSessionTest, EachLookDecidesThePhaseAndTheTeardownFollows)
{
    // The other scenarios are copies of this one with a single field changed, so a case differs
    // from the plain successful dial only in what its name says.
    SimRasScenario up;
    up.dialMs = 1500;
    SimRasScenario refused = up;
    refused.result = 691;
    SimRasScenario stalled = up;
    stalled.stall = true;
    SimRasScenario late = up;
    // Equal to the 14000 ms that its case advances, so the link comes up exactly when the deadline
    // looks. The verdict must then be Connected: the look reads the dialer's state and does not
    // fail an attempt just because time has run out.
    late.dialMs = 14000;
    SimRasScenario dropping = up;
    // Counted from the moment the link is up. The dropped case looks 6000 ms after that, past the
    // 5000, while its sibling looks at 4000 ms on a link that does not drop.
    dropping.dropAfterMs = 5000;

    const struct
    {
        const char* name;
        SimRasScenario scenario;
        bool comeUpFirst; // connected before the look
        qint64 advanceMs;
        ConnectionCheck look;
        // Empty means that the look asks for no change and the phase stays as it was.
        std::optional<ConnectionPhase> next;
        quint32 code; // 0: a middle state, not checked
        bool linkAfter;
        bool entryAfter;
    } cases[] = {
        {"dialling, in progress, poll", up, false, 500, ConnectionCheck::DialPoll, std::nullopt, 0,
         true, true},
        {"dialling, up, poll", up, false, 1500, ConnectionCheck::DialPoll,
         ConnectionPhase::Connected, RasState::Connected, true, false},
        {"dialling, refused, poll", refused, false, 1500, ConnectionCheck::DialPoll,
         ConnectionPhase::Idle, 691, false, false},
        {"dialling, stalled, deadline", stalled, false, 14000, ConnectionCheck::Deadline,
         ConnectionPhase::Idle, 0, false, false},
        {"dialling, up only at the deadline", late, false, 14000, ConnectionCheck::Deadline,
         ConnectionPhase::Connected, RasState::Connected, true, false},
        {"dialling, refused, drop watch", refused, false, 1500, ConnectionCheck::DropWatch,
         ConnectionPhase::Dropped, 691, false, false},
        {"dialling, in progress, drop watch", up, false, 500, ConnectionCheck::DropWatch,
         ConnectionPhase::Dropped, 0, false, false},
        {"connected, up, drop watch", up, true, 4000, ConnectionCheck::DropWatch, std::nullopt,
         RasState::Connected, true, false},
        {"connected, dropped, drop watch", dropping, true, 6000, ConnectionCheck::DropWatch,
         ConnectionPhase::Dropped, RasState::Disconnected, false, false},
    };
    int attempt = 0;
    // All cases run on one session, so each must end in idle with no link, or the next would start
    // from the wrong phase.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.scenario);
        // A new name for each case, entry1, entry2 and so on, so that an entry left by an earlier
        // case cannot satisfy entryExists().
        const QString entry = QStringLiteral("entry%1").arg(++attempt);
        dial(entry);
        if (c.comeUpFirst) {
            // Advancing by exactly dialMs finishes the dial, and the poll then reports Connected.
            // The phase change and the entry's deletion are done by hand, as the handlers would,
            // so the look under test starts on an established link.
            clock.advance(c.scenario.dialMs);
            ASSERT_EQ(session.check(ConnectionCheck::DialPoll).next, ConnectionPhase::Connected);
            session.enter(ConnectionPhase::Connected, RasState::Connected);
            session.deleteEntry();
        }
        const ConnectionPhase before = session.phase();
        clock.advance(c.advanceMs);

        const CheckVerdict verdict = session.check(c.look);
        EXPECT_EQ(verdict.next, c.next);
        if (c.code != 0) {
            EXPECT_EQ(verdict.code, c.code);
        }
        EXPECT_EQ(session.phase(), before) << "a look alone moves nothing";

        // An empty optional equals no phase, so a look without a verdict skips both branches and
        // leaves link and entry alone. A new connection loses only its phonebook entry, while Idle
        // and Dropped run the full release.
        if (verdict.next == ConnectionPhase::Connected) {
            session.enter(ConnectionPhase::Connected, verdict.code);
            session.deleteEntry();
        } else if (verdict.next) {
            session.enter(*verdict.next, verdict.code);
            session.resetCounters();
            session.releaseDialEntry();
        }
        EXPECT_EQ(session.phase(), c.next.value_or(before));
        EXPECT_EQ(state.Connected, session.phase() == ConnectionPhase::Connected);
        EXPECT_EQ(!links().isEmpty(), c.linkAfter);
        EXPECT_EQ(entryExists(entry), c.entryAfter);
        // The handle in the client state must be non-zero exactly while a link exists, including
        // one that is still being dialled, and must match the session's own.
        EXPECT_EQ(state.RasConnHandle != 0, c.linkAfter);
        EXPECT_EQ(state.RasConnHandle, session.handle());

        // the way back to idle for the next case, as the disconnect goes
        session.enter(ConnectionPhase::HangingUp);
        session.resetCounters();
        session.releaseDialEntry();
        session.enter(ConnectionPhase::Idle);
        EXPECT_TRUE(links().isEmpty());
        // The release must also leave the statistics watching no connection, or the next case
        // would start with a handle that is already hung up.
        EXPECT_EQ(session.statistics()->watchedHandle(1), 0u);
    }
}

// Every change is signalled once, old and new phase with the code; the
// mirrors follow the session, and a repeated phase says nothing.
TEST_F(ConnectionSessionTest, EveryChangeIsSignalledOnceWithItsCode)
{
    SimRasScenario dropping;
    dropping.dialMs = 1500;
    dropping.dropAfterMs = 2000;
    play(dropping);
    dial(QStringLiteral("first"));
    session.setRoutesAdded(true);
    EXPECT_TRUE(state.RoutesAdded);
    clock.advance(1500);
    session.enter(ConnectionPhase::Connected, RasState::Connected);
    EXPECT_TRUE(state.Connected);
    // The link drops 2000 ms after it came up, so at 2500 ms the drop watch has a verdict to give,
    // and the next line can take its phase.
    clock.advance(2500);
    const CheckVerdict dropped = session.check(ConnectionCheck::DropWatch);
    session.enter(*dropped.next, dropped.code);
    session.settleIdle(); // the idle controls leave a dropped link dropped
    // A second enter() with the current phase; it must add nothing to the recorded changes.
    session.enter(ConnectionPhase::Dropped, dropped.code);
    EXPECT_FALSE(state.Connected);
    session.releaseDialEntry();
    EXPECT_EQ(state.RasConnHandle, 0u);
    session.enter(ConnectionPhase::HangingUp);
    session.setRoutesAdded(false);
    session.enter(ConnectionPhase::Idle);
    session.settleIdle(); // idle stays idle

    using P = ConnectionPhase;
    // The whole list is compared, so a missing, doubled or misplaced signal fails. Both
    // settleIdle() calls, the repeated Dropped and the release leave no trace in it.
    EXPECT_EQ(changes, (QList<PhaseChange>{{P::Idle, P::Dialling, 0},
                                           {P::Dialling, P::Connected, RasState::Connected},
                                           {P::Connected, P::Dropped, RasState::Disconnected},
                                           {P::Dropped, P::HangingUp, 0},
                                           {P::HangingUp, P::Idle, 0}}));
    EXPECT_FALSE(state.RoutesAdded);
}

TEST_F(ConnectionSessionTest, ADialThatEndsWhileDiallingSettlesIdleWithItsCode)
{
    SimRasScenario refused;
    refused.result = 800;
    play(refused);
    dial(QStringLiteral("refused"));
    // The scenario keeps its default dial time, read back here so that the refusal is due whatever
    // that default is.
    clock.advance(refused.dialMs);
    const CheckVerdict verdict = session.check(ConnectionCheck::DialPoll);
    // Called while still dialling, settleIdle() does change the phase and passes on the dialer's
    // code. From Dropped or Idle, as in the test above, it does nothing.
    session.settleIdle(verdict.code);
    EXPECT_EQ(session.phase(), ConnectionPhase::Idle);
    EXPECT_EQ(changes.last(), PhaseChange(ConnectionPhase::Dialling, ConnectionPhase::Idle, 800));
}

// The window closes inside the hang-up wait: the release stops there, leaves
// what the close sequence released alone, and every later look is empty.
TEST_F(ConnectionSessionTest, AReleaseInterruptedByTheCloseStopsThere)
{
    SimRasScenario slowHangUp;
    slowHangUp.dialMs = 100;
    // A slow hang-up makes the release wait, which gives the queued close below its chance to run.
    slowHangUp.hangUpMs = 1000;
    play(slowHangUp);
    dial(QStringLiteral("closing"));
    clock.advance(100);
    // Both are taken before the close, to compare against afterwards: the handle shows how far the
    // release got, the ticket whether the session is still the same one.
    const RasHandle handle = session.handle();
    const ConnectionSession::Ticket ticket = session.ticket();

    // Queued, so close() does not run on this line but when events are next processed, which
    // happens during the wait inside releaseDialEntry(). A direct call would close the session
    // before the release had begun.
    QMetaObject::invokeMethod(
        &session, [this] { session.close(); }, Qt::QueuedConnection);
    session.releaseDialEntry();

    EXPECT_FALSE(session.stillCurrent(ticket));
    EXPECT_EQ(session.handle(), handle) << "nothing after the wait";
    // Deleting the entry comes after the wait, so the interrupted release never reaches it.
    EXPECT_TRUE(entryExists(QStringLiteral("closing")));
    EXPECT_EQ(session.check(ConnectionCheck::DropWatch).next, std::nullopt);
    EXPECT_FALSE(session.refreshIsUp());
    // A closed session refuses a new dial with an error code.
    EXPECT_EQ(session.startDial(QStringLiteral("again")), RasError::InvalidHandle);

    // a session opened again is a new generation
    session.open();
    EXPECT_FALSE(session.stillCurrent(ticket));
    EXPECT_TRUE(session.stillCurrent(session.ticket()));
}

TEST_F(ConnectionSessionTest, TheTunnelAddressAndCountersAreAskedOfTheSession)
{
    SimRasScenario traffic;
    traffic.dialMs = 100;
    traffic.clientAddress = QStringLiteral("10.8.0.77");
    traffic.sentPerSecond = 2000;
    traffic.receivedPerSecond = 500;
    play(traffic);
    dial(QStringLiteral("traffic"));
    clock.advance(100);
    ASSERT_TRUE(session.refreshIsUp());
    EXPECT_EQ(session.tunnelAddress(), QStringLiteral("10.8.0.77"));
    EXPECT_EQ(rasTunnelAddress(ras, session.handle()), QStringLiteral("10.8.0.77"));
    // The number that dial() wrote into the entry comes back as the server address.
    EXPECT_EQ(session.entryServerAddress(), QStringLiteral("127.0.0.11"));
    clock.advance(3000);
    const ConnectionSession::Counters counters = session.counters();
    // Three seconds at 2000 a second give 6000 sent, and at 500 a second 1500 received.
    EXPECT_EQ(counters.sent, 6000u);
    EXPECT_EQ(counters.received, 1500u);
    session.resetCounters();
    EXPECT_EQ(session.statistics()->StatsXmit(), 0u);
    // Handle 0 stands for no connection and gives an empty address.
    EXPECT_TRUE(rasTunnelAddress(ras, 0).isEmpty());
}

TEST(ConnectionPhaseNames, RoundTripForLogsAndJson)
{
    for (ConnectionPhase phase :
         {ConnectionPhase::Idle, ConnectionPhase::Dialling, ConnectionPhase::Connected,
          ConnectionPhase::Dropped, ConnectionPhase::HangingUp})
        EXPECT_EQ(connectionPhaseFromName(connectionPhaseName(phase)), phase);
    EXPECT_EQ(connectionPhaseName(ConnectionPhase::HangingUp), QStringLiteral("hanging-up"));
    // Names are matched exactly: the capitalised form is not accepted, and an unknown name gives
    // an empty optional, not some default phase.
    EXPECT_EQ(connectionPhaseFromName(u"Connected"), std::nullopt);
    EXPECT_EQ(connectionPhaseFromName(u""), std::nullopt);
}

TEST(DialProgressOfState, ConnectedIsTheDialersConnectedState)
{
    EXPECT_EQ(classifyConnectState(RasState::Connected), DialProgress::Connected);
    // A Disconnected state still counts as dialling here, so a failed attempt has to be recognised
    // by other means than this function.
    EXPECT_EQ(classifyConnectState(RasState::Disconnected), DialProgress::Dialling);
}

} // namespace
} // namespace pxn
