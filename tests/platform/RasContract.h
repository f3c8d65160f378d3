#pragma once

// The rules every dialer keeps. A program defines its backends (a RasBackend
// each, which starts with no connection) and instantiates the suite:
//   INSTANTIATE_TEST_SUITE_P(Backends, RasContract, ::testing::Values(&make<A>, ...), name);
// Include it in one file of a program only.

#include "platform/Ras.h"
#include "support/RasRecorder.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace pxn::test {

// What the next dial does.
enum class Play
{
    Connect,    // up within a few milliseconds, then stays up
    Stall,      // stops before the link is up
    FailAuth,   // the server refuses the credentials
    DropWhenUp, // up, then the link drops
};

// Pairs a dialer with whatever answers its dials, so a test can script the outcome without knowing
// which dialer it runs. A script has to stay in force until the next play(): one test starts four
// dials after a single call.
class RasBackend
{
public:
    virtual ~RasBackend() = default;
    // Has to give the same dialer on each call, because tests carry handles from one call to the
    // next.
    virtual Ras& ras() = 0;
    virtual void play(Play play) = 0;
    // how the entries dial
    virtual RasVpnStrategy strategy() const { return RasVpnStrategy::PptpOnly; }
    // a piece of the reason a refused dial (Play::FailAuth) gives
    virtual QString failureReason() const = 0;
    // false where the dialer hands back a stand-in for a stored password, one
    // that a dial accepts in its place, as the Windows dialer does
    virtual bool readsPasswordsBack() const { return true; }
};

using RasBackendFactory = std::unique_ptr<RasBackend> (*)();

// A test parameter is the address of an instance of this template, so the backend is built when a
// test starts and not when the suite is registered.
template <typename T> std::unique_ptr<RasBackend> makeRasBackend()
{
    return std::make_unique<T>();
}

// A connection that is up: its status says so, and it holds a tunnel address
// of the scripted server.
inline void expectUpWithTunnelAddress(Ras& ras, RasHandle handle)
{
    RasConnectionStatus status;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(ras.connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.state, RasState::Connected);
    RasProjection projection;
    ASSERT_EQ(ras.projection(handle, &projection), 0u);
    EXPECT_TRUE(projection.clientAddress.startsWith(QStringLiteral("10.8.0.")));
}

class RasContract : public ::testing::TestWithParam<RasBackendFactory>
{
protected:
    void SetUp() override
    {
        // The first pair of parentheses fetches the factory, the second runs it. The backend has
        // to exist before addEntry(), which asks it for the dialer and the strategy.
        m_backend = GetParam()();
        addEntry(QStringLiteral("Line 1"));
    }
    // A test's recorder is a local of its body and is gone by now, so a test hangs up its own
    // connections before it ends.
    void TearDown() override { m_backend.reset(); }

    Ras& ras() { return m_backend->ras(); }
    void play(Play p) { m_backend->play(p); }

    // Writes the entry to the all-users phonebook. Only the strategy varies with the backend; the
    // device name stays the PPTP one for L2TP backends too, and the read-back test expects exactly
    // that text.
    void addEntry(const QString& name)
    {
        RasEntryProperties p;
        p.type = RasEntryType::Vpn;
        p.localPhoneNumber = QStringLiteral("127.0.0.21");
        p.deviceType = QStringLiteral("vpn");
        p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
        p.vpnStrategy = m_backend->strategy();
        p.tcpIp = true;
        QString why;
        ASSERT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, name, p, &why), 0u)
            << why.toStdString();
    }
    // A return of 0 from the dialer means only that the dial began. With Play::FailAuth it is
    // still 0, and the refusal arrives later through the recorder. The checks are EXPECTs because
    // an ASSERT cannot be used in a function that returns a value.
    RasHandle dial(RasRecorder& recorder, const QString& entry = QStringLiteral("Line 1"))
    {
        RasHandle handle = 0;
        QString why;
        EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, entry,
                             {QStringLiteral("alice"), QStringLiteral("secret"), {}},
                             recorder.notifier(), &handle, &why),
                  0u)
            << why.toStdString();
        EXPECT_NE(handle, 0u);
        return handle;
    }
    // Polls until the dialer no longer knows the handle, since a hang-up may finish after hangUp()
    // has returned. The status itself is of no interest here.
    bool handleDies(RasHandle handle)
    {
        RasConnectionStatus status;
        return eventually(
            [&] { return ras().connectionStatus(handle, &status) == RasError::InvalidHandle; });
    }

    std::unique_ptr<RasBackend> m_backend;
};

TEST_P(RasContract, ADialPassesItsStatesInOrderToConnected)
{
    play(Play::Connect);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const std::vector<quint16> states = recorder.states(handle);
    // Relies on the state numbers growing along the course of a dial. Equal neighbours pass, so a
    // state may be notified twice, but a step back fails.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    EXPECT_EQ(states.back(), RasState::Connected);
    for (const RasRecorder::Item& item : recorder.items()) {
        EXPECT_EQ(item.error, 0u);
        // Notifications have to come from a thread other than the one that called dial().
        EXPECT_NE(item.thread, std::this_thread::get_id());
    }
    expectUpWithTunnelAddress(ras(), handle);
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].handle, handle);
    EXPECT_EQ(active[0].entryName, QStringLiteral("Line 1"));
    EXPECT_EQ(active[0].phonebook, RasPhonebook::AllUsers);

    RasStatistics first;
    ASSERT_EQ(ras().statistics(handle, &first), 0u);
    RasStatistics later;
    // Two readings may fall in the same millisecond, so the second is repeated until the
    // connection time has visibly moved on.
    ASSERT_TRUE(eventually([&] {
        return ras().statistics(handle, &later) == 0 && later.connectedMs > first.connectedMs;
    }));
    // Equality is allowed because nothing need have been sent between the readings, and a backend
    // may have fixed counters.
    EXPECT_GE(later.bytesSent, first.bytesSent);
    EXPECT_EQ(ras().hangUp(handle), 0u);
}

TEST_P(RasContract, AFailedDialKeepsItsErrorAndHandleUntilTheHangUp)
{
    play(Play::FailAuth);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForError());
    // This copy is also the baseline for the last check: its size must still be the recorder's
    // size after the hang-up.
    const std::vector<RasRecorder::Item> items = recorder.items();
    EXPECT_EQ(items.back().error, RasError::AuthenticationFailure);
    RasConnectionStatus status;
    ASSERT_EQ(ras().connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.error, RasError::AuthenticationFailure);
    // the dialer's own account of it, passed on by any layer between
    EXPECT_TRUE(status.reason.contains(m_backend->failureReason())) << status.reason.toStdString();
    RasProjection projection;
    // The handle is still valid, so the answer is not InvalidHandle; the link just never got as
    // far as an address. A link that was up and dropped answers NoConnection instead.
    EXPECT_EQ(ras().projection(handle, &projection), RasError::ProjectionNotComplete);
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    // A failed dial is not listed as active even though its handle still answers, unlike a dropped
    // link, which stays listed.
    EXPECT_TRUE(active.isEmpty());
    ASSERT_EQ(ras().hangUp(handle), 0u);
    EXPECT_TRUE(handleDies(handle));
    // There is no event to wait for when nothing should happen, so a late notification gets a
    // fixed time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.size(), items.size()) << "notified again after the failure";
}

TEST_P(RasContract, AfterTheHangUpTheHandleIsDeadAndSilent)
{
    // The stalled round waits for ConnectDevice, so its hang-up meets a dial that is under way but
    // not yet up.
    for (const Play p : {Play::Connect, Play::Stall}) {
        SCOPED_TRACE(p == Play::Connect ? "connected" : "while dialling");
        play(p);
        RasRecorder recorder;
        const RasHandle handle = dial(recorder);
        ASSERT_TRUE(recorder.waitForState(p == Play::Connect ? RasState::Connected
                                                             : RasState::ConnectDevice));
        ASSERT_EQ(ras().hangUp(handle), 0u);
        // Counted after hangUp() has returned: notifications during the call are allowed, later
        // ones are not.
        const std::size_t notified = recorder.size();
        QList<RasActiveConnection> active;
        ASSERT_EQ(ras().activeConnections(&active), 0u);
        // Checked without polling, so the connection has to leave the list by the time hangUp()
        // returns, while the handle may take longer to die.
        EXPECT_TRUE(active.isEmpty());
        ASSERT_TRUE(handleDies(handle));
        RasStatistics statistics;
        RasProjection projection;
        EXPECT_EQ(ras().statistics(handle, &statistics), RasError::InvalidHandle);
        EXPECT_EQ(ras().projection(handle, &projection), RasError::InvalidHandle);
        // Hanging up twice is an error the dialer reports, not a silent success.
        EXPECT_EQ(ras().hangUp(handle), RasError::InvalidHandle);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(recorder.size(), notified) << "a notification after the hang-up returned";
    }
}

TEST_P(RasContract, AnEntryDialsOnceAtATimeAndHandlesAreNeverReused)
{
    addEntry(QStringLiteral("Line 2"));
    play(Play::Connect);
    RasRecorder recorder;
    const RasHandle first = dial(recorder);
    // Preset to a value other than 0, so the check below proves that a refused dial clears the
    // handle.
    RasHandle again = 7;
    QString why;
    // The first dial may still be running or already be up at this point; the entry has to be
    // refused in both cases.
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, QStringLiteral("Line 1"), {}, recorder.notifier(),
                         &again, &why),
              RasError::DialAlreadyInProgress);
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(why.isEmpty());
    const RasHandle second = dial(recorder, QStringLiteral("Line 2"));
    EXPECT_NE(first, second);
    // the other phonebook's entry of that name is another entry
    RasEntryProperties properties;
    ASSERT_EQ(ras().entryProperties(RasPhonebook::AllUsers, QStringLiteral("Line 1"), &properties),
              0u);
    ASSERT_EQ(
        ras().setEntryProperties(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), properties),
        0u);
    RasHandle otherBook = 0;
    EXPECT_EQ(ras().dial(RasPhonebook::CurrentUser, QStringLiteral("Line 1"),
                         {QStringLiteral("alice"), QStringLiteral("secret"), {}},
                         recorder.notifier(), &otherBook),
              0u);
    EXPECT_NE(otherBook, first);
    // One recorder serves all three dials, so this counts Connected over all handles. The refused
    // dial must not add a fourth.
    ASSERT_TRUE(recorder.waitFor([&](const std::vector<RasRecorder::Item>& items) {
        return std::count_if(items.begin(), items.end(), [](const RasRecorder::Item& i) {
                   return i.state == RasState::Connected;
               }) == 3;
    }));
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 3);
    EXPECT_EQ(active[0].handle, first); // oldest first
    EXPECT_EQ(active[1].handle, second);
    EXPECT_EQ(ras().hangUp(otherBook), 0u);

    ASSERT_EQ(ras().hangUp(first), 0u);
    // The entry counts as busy until its old connection is gone, so the redial has to wait for
    // this.
    ASSERT_TRUE(handleDies(first));
    const RasHandle third = dial(recorder);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    RasConnectionStatus status;
    // The same entry is connected again under a new handle, yet the old handle must not lead to
    // it.
    EXPECT_EQ(ras().connectionStatus(first, &status), RasError::InvalidHandle);
    // 0 stands for no connection, so it can never be a valid handle.
    EXPECT_EQ(ras().connectionStatus(0, &status), RasError::InvalidHandle);
    EXPECT_EQ(ras().hangUp(second), 0u);
    EXPECT_EQ(ras().hangUp(third), 0u);
}

TEST_P(RasContract, ADroppedLinkSaysDisconnectedUntilTheHangUp)
{
    play(Play::DropWhenUp);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    RasConnectionStatus status;
    ASSERT_TRUE(eventually([&] {
        return ras().connectionStatus(handle, &status) == 0 &&
               status.state == RasState::Disconnected;
    }));
    // The code is left to the backend; it only has to show that the link did not end cleanly.
    EXPECT_NE(status.error, 0u);
    RasProjection projection;
    EXPECT_EQ(ras().projection(handle, &projection), RasError::NoConnection);
    RasStatistics first;
    ASSERT_EQ(ras().statistics(handle, &first), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RasStatistics later;
    ASSERT_EQ(ras().statistics(handle, &later), 0u);
    // Both readings are taken after the drop and 20 ms apart, so a clock that still ran would show
    // a difference.
    EXPECT_EQ(later.connectedMs, first.connectedMs) << "the time ran on after the drop";
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    // A dropped link keeps its place in the list until somebody hangs it up.
    EXPECT_EQ(active.size(), 1);
    ASSERT_EQ(ras().hangUp(handle), 0u);
    EXPECT_TRUE(handleDies(handle));
}

TEST_P(RasContract, EntriesAndCredentialsReadBackAsWritten)
{
    const QString entry = QStringLiteral("线路 3");
    // Validating does not reserve or create the name: it succeeds before the entry exists and
    // gives AlreadyExists afterwards.
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, entry), 0u);
    addEntry(entry);
    QString why;
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, entry, &why),
              RasError::AlreadyExists);
    // As file names these would be empty, the parent folder, a path into another folder and a
    // hidden file.
    for (const char* bad : {"", "..", "a/b", ".hidden"})
        EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, QString::fromUtf8(bad)),
                  RasError::InvalidName)
            << bad;
    RasEntryProperties read;
    ASSERT_EQ(ras().entryProperties(RasPhonebook::AllUsers, entry, &read), 0u);
    EXPECT_EQ(read.localPhoneNumber, QStringLiteral("127.0.0.21"));
    EXPECT_EQ(read.deviceName, QStringLiteral("WAN Miniport (PPTP)"));
    EXPECT_EQ(read.vpnStrategy, m_backend->strategy());

    RasCredentials credentials;
    ASSERT_EQ(ras().credentials(RasPhonebook::AllUsers, entry, &credentials), 0u);
    // An entry without stored credentials reads as empty fields with a result of 0, not as an
    // error.
    EXPECT_EQ(credentials, RasCredentials{});
    // The equals sign, the percent sequence and the line break would be damaged by a store that
    // wrote plain name=value lines or used the text as a format.
    const RasCredentials stored{QStringLiteral("用户"), QStringLiteral("p=a%s\ns"), {}};
    ASSERT_EQ(ras().setCredentials(RasPhonebook::AllUsers, entry, stored), 0u);
    ASSERT_EQ(ras().credentials(RasPhonebook::AllUsers, entry, &credentials), 0u);
    if (m_backend->readsPasswordsBack()) {
        EXPECT_EQ(credentials, stored);
    } else {
        EXPECT_EQ(credentials.userName, stored.userName);
        EXPECT_EQ(credentials.domain, stored.domain);
        EXPECT_FALSE(credentials.password.isEmpty()) << "the stored password was lost";
    }

    ASSERT_EQ(ras().deleteEntry(RasPhonebook::AllUsers, entry), 0u);
    EXPECT_EQ(ras().deleteEntry(RasPhonebook::AllUsers, entry), RasError::EntryNotFound);
    EXPECT_EQ(ras().entryProperties(RasPhonebook::AllUsers, entry, &read), RasError::EntryNotFound);
    // Preset so that the check for 0 proves the failed dial cleared it.
    RasHandle handle = 5;
    RasRecorder recorder;
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, entry, {}, recorder.notifier(), &handle),
              RasError::EntryNotFound);
    EXPECT_EQ(handle, 0u);
}

} // namespace pxn::test
