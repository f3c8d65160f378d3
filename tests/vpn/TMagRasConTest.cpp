/*
 * Takes TMagRasCon through dialling, status queries and hanging up on a simulated dialer whose
 * clock moves only when told to. playFor sets how a dial to a server address runs; TMagRasEdt
 * writes the entry, GetDialParams reads its credentials and ConnectEx starts the dial and returns.
 * From then on, notifications change ConnectState as the clock advances. That one field holds
 * either a dial state or an error code, so 601 can mean a dead handle and 691 a failed dial, and
 * StatusStr gives the matching text.
 */
#include "vpn/TMagRasCon.h"

#include "support/RasFixture.h"
#include "vpn/TMagRasEdt.h"

#include <atomic>
#include <chrono>
#include <set>

namespace pxn::test {
namespace {

// The dial as the connect makes it: entry and credentials written through
// TMagRasEdt, then GetDialParams and ConnectEx on TMagRasCon.
class TMagRasConTest : public RasFixture
{
protected:
    // Total of the pauses DisconnectEx asked for, in simulated milliseconds; waits counts them, so
    // a test can check the length of a single pause too.
    int waitedMs = 0;
    int waits = 0;
    TMagRasEdt edt{ras};
    // Stands in for a real pause by moving the clock. Without the advance a simulated hang-up
    // would make no progress while DisconnectEx polls for its end.
    TMagRasCon con{ras, [this](int ms) {
                       waitedMs += ms;
                       ++waits;
                       clock->advance(ms);
                       return true;
                   }};

    // A result of 0 lets the dial connect after dialMs; any other value is the error code it fails
    // with at that time.
    SimRasScenario scenario(qint64 dialMs, quint32 result = 0)
    {
        SimRasScenario s;
        s.dialMs = dialMs;
        s.result = result;
        return s;
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves this helper only,
    // not the test that called it.
    void writeEntry(const QString& entry, const QString& server)
    {
        edt.PPPDefault();
        edt.PBLocation = RasPhonebook::AllUsers;
        edt.PType = typeVNP;
        edt.DeviceType = QStringLiteral("vpn");
        edt.DeviceName = QStringLiteral("WAN Miniport (PPTP)");
        edt.VpnStrategy = vpnPptpOnly;
        edt.LocalPhoneNumber = server;
        edt.UserName = QStringLiteral("demo");
        edt.Password = QStringLiteral("demo123");
        ASSERT_EQ(edt.PutAllEntryProps(entry), 0u) << edt.LastError().toStdString();
        ASSERT_EQ(edt.PutDialProps(entry), 0u) << edt.LastError().toStdString();
    }

    // Dials by the component's normal order: GetDialParams loads user name and password from the
    // entry before ConnectEx uses them. It uses EXPECT since it returns a value, and a refused
    // dial comes back as handle 0.
    RasHandle dialEntry(const QString& entry, const QString& server = kServer)
    {
        writeEntry(entry, server);
        con.EntryName = entry;
        con.PBLocation = RasPhonebook::AllUsers;
        RasHandle handle = 0;
        EXPECT_EQ(con.GetDialParams(), 0u);
        EXPECT_EQ(con.ConnectEx(handle), 0u) << con.LastError().toStdString();
        return handle;
    }
};

TEST_F(TMagRasConTest, connectExReturnsAtOnceAndTheNotificationsStoreTheState)
{
    // The dial takes 1000 ms, so the test can look at three points: OpenPort before the clock
    // moves, a state in between at 500, and Connected at 1000.
    playFor(kServer, scenario(1000));
    const RasHandle handle = dialEntry(QStringLiteral("112395742"));
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(con.UserName, QStringLiteral("demo"));
    EXPECT_EQ(con.Password, QStringLiteral("demo123"));
    EXPECT_EQ(con.ConnectState(), RasState::OpenPort);

    clock->advance(500);
    EXPECT_GT(con.ConnectState(), RasState::OpenPort);
    EXPECT_LT(con.ConnectState(), RasState::Connected);
    EXPECT_EQ(con.StatusStr(), rasStateText(con.ConnectState()));
    clock->advance(500);
    EXPECT_EQ(con.ConnectState(), RasState::Connected);
    EXPECT_EQ(con.StatusStr(), QStringLiteral("Connected"));

    // The dialer's own record shows that the stored credentials and server really reached the
    // dial, not just the component's fields.
    const auto records = ras.dialLog();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].credentials.userName, QStringLiteral("demo"));
    EXPECT_EQ(records[0].credentials.password, QStringLiteral("demo123"));
    EXPECT_EQ(records[0].properties.localPhoneNumber, kServer);
}

// Runs the same test once for each error code of the table below, as a separate test with the full
// fixture.
class TMagRasConErrors : public TMagRasConTest, public ::testing::WithParamInterface<quint32>
{
};

TEST_P(TMagRasConErrors, aFailedDialLeavesItsCodeInConnectState)
{
    playFor(kServer, scenario(800, GetParam()));
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(800);
    EXPECT_EQ(con.ConnectState(), GetParam());
    EXPECT_EQ(con.StatusStr(), rasErrorText(GetParam()));
    // a status query of the failed handle tells the same
    ASSERT_EQ(con.CurrentStatusEx(handle, 0), 0u);
    EXPECT_EQ(con.ConnectState(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(ErrorTable, TMagRasConErrors,
                         ::testing::Values(602u, 619u, 633u, 691u, 720u, 721u, 736u, 756u, 769u,
                                           800u, 930u, 1000u));

TEST_F(TMagRasConTest, aRefusedDialGivesTheCodeTheReasonAndNoHandle)
{
    con.EntryName = QStringLiteral("never-written");
    con.PBLocation = RasPhonebook::AllUsers;
    EXPECT_EQ(con.GetDialParams(), RasError::EntryNotFound);
    EXPECT_TRUE(con.StatusStr().contains(QStringLiteral("never-written")));
    // Starts with a value other than 0, so the check below proves that a refused ConnectEx clears
    // the handle.
    RasHandle handle = 99;
    EXPECT_EQ(con.ConnectEx(handle), RasError::EntryNotFound);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(con.ConnectState(), RasError::EntryNotFound);
    EXPECT_FALSE(con.StatusStr().isEmpty());
    EXPECT_FALSE(con.LastError().isEmpty());
}

TEST_F(TMagRasConTest, currentStatusExOfHandleZeroOrADeadHandleIs601)
{
    playFor(kServer, scenario(100));
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(100);
    ASSERT_EQ(con.ConnectState(), RasState::Connected);

    // A failed query overwrites the state: the link is still up, but ConnectState now says 601.
    // The query with the real handle below brings Connected back.
    EXPECT_EQ(con.CurrentStatusEx(0, 0), RasError::InvalidHandle);
    EXPECT_EQ(con.ConnectState(), 601);
    EXPECT_FALSE(con.LastError().isEmpty());

    ASSERT_EQ(con.CurrentStatusEx(handle, 0), 0u);
    EXPECT_EQ(con.ConnectState(), RasState::Connected);
    // A number the dialer never gave out is treated the same as handle 0.
    EXPECT_EQ(con.CurrentStatusEx(handle + 1000, 0), RasError::InvalidHandle);
    EXPECT_EQ(con.ConnectState(), 601);
}

TEST_F(TMagRasConTest, aDroppedLinkReads8193ThenDeadAfterTheHangUp)
{
    SimRasScenario s = scenario(1000);
    // Counted from the moment the link is up, so the drop comes at 1000 + 60000 ms after the dial
    // began.
    s.dropAfterMs = 60000;
    playFor(kServer, s);
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(1000 + 60000);
    // The query itself succeeds, since a dropped connection keeps its handle until it is hung up.
    // Only after DisconnectEx does the same handle give 601.
    ASSERT_EQ(con.CurrentStatusEx(handle, 0), 0u);
    EXPECT_EQ(con.ConnectState(), RasState::Disconnected);
    EXPECT_EQ(con.StatusStr(), QStringLiteral("Disconnected"));

    EXPECT_EQ(con.DisconnectEx(handle, 0, true, 3000), 0u);
    EXPECT_EQ(con.CurrentStatusEx(handle, 0), RasError::InvalidHandle);
    EXPECT_EQ(con.ConnectState(), 601);
}

// One hang-up: how long the dialer needs for it, and the result and total wait expected from
// DisconnectEx. A hangUpMs of -1 never finishes.
struct DisconnectCase
{
    const char* name;
    qint64 hangUpMs;
    quint32 result;
    int waitedMs;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const DisconnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class TMagRasConDisconnect : public TMagRasConTest,
                             public ::testing::WithParamInterface<DisconnectCase>
{
};

TEST_P(TMagRasConDisconnect, pollsEvery50MsForAtMost3000Ms)
{
    SimRasScenario s = scenario(0);
    s.hangUpMs = GetParam().hangUpMs;
    playFor(kServer, s);
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    // Moves no time, but delivers the notifications already due; with a dial time of 0 these
    // include Connected.
    clock->advance(0);
    ASSERT_EQ(con.ConnectState(), RasState::Connected);

    EXPECT_EQ(con.DisconnectEx(handle, 0, true, 3000), GetParam().result);
    EXPECT_EQ(waitedMs, GetParam().waitedMs);
    // Proves that the pauses add up from steps of DisconnectPollMs, rather than one long wait.
    EXPECT_EQ(waits * TMagRasCon::DisconnectPollMs, waitedMs);
    EXPECT_LE(waitedMs, 3000);
}

// A hang-up of 120 ms is seen at the third poll, after 50, 100 and 150, so 150 are waited. One of
// 3000 is still seen at the bound, while 3001 is a millisecond late and gives Timeout.
INSTANTIATE_TEST_SUITE_P(
    Bounds, TMagRasConDisconnect,
    ::testing::Values(DisconnectCase{"atOnce", 0, 0, 0}, DisconnectCase{"within", 120, 0, 150},
                      DisconnectCase{"atTheBound", 3000, 0, 3000},
                      DisconnectCase{"never", -1, RasError::Timeout, 3000},
                      DisconnectCase{"tooLate", 3001, RasError::Timeout, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TMagRasConTest, disconnectExOfNoConnectionWaitsForNothing)
{
    // Tried with handle 0 and with a number no connection has, and with state reports on and off:
    // both fail at once without a single pause.
    EXPECT_EQ(con.DisconnectEx(0, 0, true, 3000), RasError::InvalidHandle);
    EXPECT_EQ(con.DisconnectEx(0x7777, 0, false, 3000), RasError::InvalidHandle);
    EXPECT_EQ(waits, 0);
}

TEST_F(TMagRasConTest, stateReportsOffLeaveConnectStateAlone)
{
    SimRasScenario s = scenario(0);
    s.hangUpMs = 100;
    playFor(kServer, s);
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(0);
    ASSERT_EQ(con.ConnectState(), RasState::Connected);
    // The third argument turns the state reports off. The hang-up works as usual and takes two
    // pauses of 50 ms, but ConnectState keeps its last value, where true would have left 601.
    EXPECT_EQ(con.DisconnectEx(handle, 0, false, 3000), 0u);
    EXPECT_EQ(con.ConnectState(), RasState::Connected);
    EXPECT_EQ(waitedMs, 100);
}

TEST_F(TMagRasConTest, hangingUpADialInProgressSilencesIt)
{
    SimRasScenario s = scenario(10000);
    s.hangUpMs = 0;
    playFor(kServer, s);
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(2000);
    // Hung up at 2000 of 10000 ms, so the dial has neither connected nor failed yet.
    ASSERT_EQ(con.DisconnectEx(handle, 0, true, 3000), 0u);
    EXPECT_EQ(con.ConnectState(), 601);
    // Goes well past the time the dial would have ended; a late notification would replace the 601
    // here.
    clock->advance(60000);
    EXPECT_EQ(con.ConnectState(), 601);
}

TEST_F(TMagRasConTest, anOlderDialLeftRunningDoesNotOverwriteTheNewOne)
{
    // The old dial would fail at 10000 ms. The new one starts at 500 and connects at 1500, so the
    // old failure comes last and has to be ignored for the state to stay Connected.
    playFor(kServer, scenario(10000, RasError::AuthenticationFailure));
    playFor(QStringLiteral("127.0.0.21"), scenario(1000));
    dialEntry(QStringLiteral("old"));
    clock->advance(500);
    dialEntry(QStringLiteral("new"), QStringLiteral("127.0.0.21"));
    clock->advance(20000);
    EXPECT_EQ(con.ConnectState(), RasState::Connected);
}

TEST_F(TMagRasConTest, aComponentGoneBeforeItsDialEndsIsNotTouched)
{
    playFor(kServer, scenario(1000));
    writeEntry(QStringLiteral("e1"), kServer);
    {
        // Destroyed at the end of this block, 300 ms into a dial of 1000, while the dialer still
        // has notifications to deliver.
        TMagRasCon shortLived(ras);
        shortLived.EntryName = QStringLiteral("e1");
        shortLived.PBLocation = RasPhonebook::AllUsers;
        RasHandle handle = 0;
        ASSERT_EQ(shortLived.ConnectEx(handle), 0u);
        clock->advance(300);
    }
    clock->advance(5000); // would write into freed memory without the weak hold
    SUCCEED();
}

TEST_F(TMagRasConTest, protocolAndEntryQueriesGiveTheTunnelAndServerAddress)
{
    SimRasScenario s = scenario(1000);
    s.clientAddress = QStringLiteral("10.9.8.7");
    playFor(kServer, s);
    const RasHandle handle = dialEntry(QStringLiteral("e1"));
    clock->advance(500);
    // At half of the dial time there is no tunnel address yet; the query reports that and leaves
    // ClientIP empty.
    EXPECT_EQ(con.GetProtocolEx(handle), RasError::ProjectionNotComplete);
    EXPECT_TRUE(con.ClientIP.isEmpty());
    clock->advance(500);
    ASSERT_EQ(con.GetProtocolEx(handle), 0u);
    EXPECT_EQ(con.ClientIP, QStringLiteral("10.9.8.7"));

    // Reads the server address back from the stored entry. Once DeletePhonebook has removed the
    // entry the same call fails and empties PhoneCanonical, so no old address remains.
    ASSERT_EQ(con.GetEntryProperties(), 0u);
    EXPECT_EQ(con.PhoneCanonical, kServer);
    ASSERT_EQ(con.DeletePhonebook(), 0u);
    EXPECT_EQ(con.GetEntryProperties(), RasError::EntryNotFound);
    EXPECT_TRUE(con.PhoneCanonical.isEmpty());
    EXPECT_EQ(con.DeletePhonebook(), RasError::EntryNotFound);
    // the link stays up without its entry
    ASSERT_EQ(con.GetProtocolEx(handle), 0u);
    EXPECT_EQ(con.ClientIP, QStringLiteral("10.9.8.7"));
    // A failed query also clears the ClientIP that the successful one just above had filled.
    EXPECT_EQ(con.GetProtocolEx(0), RasError::InvalidHandle);
    EXPECT_TRUE(con.ClientIP.isEmpty());
}

TEST_F(TMagRasConTest, validateNameIsZeroOnlyForAnUnusedValidName)
{
    con.PBLocation = RasPhonebook::AllUsers;
    // Writes the entry to the phonebook for all users, which is the one the first three checks
    // look at.
    writeEntry(QStringLiteral("112395742"), kServer);
    EXPECT_EQ(con.ValidateName(QStringLiteral("112395743")), 0u);
    EXPECT_EQ(con.ValidateName(QStringLiteral("112395742")), RasError::AlreadyExists);
    EXPECT_EQ(con.ValidateName(QString()), RasError::InvalidName);
    // in the other phonebook the name is free
    con.PBLocation = RasPhonebook::CurrentUser;
    EXPECT_EQ(con.ValidateName(QStringLiteral("112395742")), 0u);
}

TEST_F(TMagRasConTest, getConnectionNamesTheFirstActiveConnection)
{
    // Having no connection is not an error: the call returns 0, with an empty name and handle 0.
    EXPECT_EQ(con.GetConnection(), 0u);
    EXPECT_TRUE(con.CurConnName.isEmpty());
    EXPECT_EQ(con.CurRasConn, 0u);

    playFor(kServer, scenario(100));
    playFor(QStringLiteral("127.0.0.99"), scenario(100, RasError::VpnFailed));
    // The failing dial comes first on purpose: if failed dials counted, its name would be returned
    // instead of "first".
    const RasHandle failed = dialEntry(QStringLiteral("failing"), QStringLiteral("127.0.0.99"));
    const RasHandle first = dialEntry(QStringLiteral("first"));
    const RasHandle second = dialEntry(QStringLiteral("second"));
    // The three dials started at the same time, so this one step fails the first and connects the
    // other two.
    clock->advance(100);
    ASSERT_NE(failed, 0u);

    ASSERT_EQ(con.GetConnection(), 0u);
    EXPECT_EQ(con.CurConnName, QStringLiteral("first")); // a failed dial is not active
    EXPECT_EQ(con.CurRasConn, first);
    // With the first connection gone, the next active one in order takes its place.
    ASSERT_EQ(con.DisconnectEx(first, 0, false, 3000), 0u);
    ASSERT_EQ(con.GetConnection(), 0u);
    EXPECT_EQ(con.CurConnName, QStringLiteral("second"));
    EXPECT_EQ(con.CurRasConn, second);
}

// The notifications write from the dialer's thread while this thread reads,
// as the window's timers do. Meant to be run under ThreadSanitizer as well.
TEST_F(TMagRasConTest, readingTheStateWhileNotificationsArriveIsSafe)
{
    playFor(kServer, scenario(2000));
    // The values a reader may see during a dial. Anything outside this set would be a torn or
    // stray value.
    std::set<quint16> allowed(SimRas::dialStates().begin(), SimRas::dialStates().end());
    allowed.insert(RasState::Connected);
    allowed.insert(RasError::InvalidHandle);

    std::atomic<bool> done{false};
    writeEntry(QStringLiteral("e0"), kServer);
    // Plays the dialer's thread: each advance delivers the due notifications from here, while the
    // main thread reads the state.
    std::thread driver([&] {
        while (!done.load())
            clock->advance(7);
    });
    for (int dial = 0; dial < 5; ++dial) {
        const QString name = QStringLiteral("e%1").arg(dial);
        if (dial > 0)
            writeEntry(name, kServer);
        con.EntryName = name;
        con.PBLocation = RasPhonebook::AllUsers;
        RasHandle handle = 0;
        ASSERT_EQ(con.ConnectEx(handle), 0u);
        // Real time, not the simulated clock, so a dial that never connects fails the test instead
        // of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (con.ConnectState() != RasState::Connected &&
               std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(allowed.count(con.ConnectState())) << con.ConnectState();
            EXPECT_FALSE(con.StatusStr().isEmpty());
        }
        EXPECT_EQ(con.ConnectState(), RasState::Connected);
        // Hangs up on the dialer directly; DisconnectEx could call the fixture's wait function,
        // which would move the clock from this thread as well.
        ras.hangUp(handle);
    }
    // Has to come before the join, since the driver's loop ends only when it sees this flag.
    done = true;
    driver.join();
}

} // namespace
} // namespace pxn::test
