// The heartbeat of a connection with a handed-out dial account against the
// back-end simulator: the report it sends and the verdicts it acts on.
#include "supervision/Heartbeat.h"

#include "SimJournal.h"
#include "account/AccountHashes.h"
#include "supervision/Supervision.h"
#include "support/ConnectionWindow.h"

#include <QLabel>
#include <QTimer>

namespace pxn::test {
namespace {

// Prepares a line with known addresses and traffic rates, so that each field of the report can be
// predicted. The tests call statuscheckTimer directly after moving the clock.
class HeartbeatTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below use the state and the dialer
        // script.
        ConnectionWindowTest::SetUp();
        t.state.ClientPublicIp = QStringLiteral("203.0.113.7");
        SimRasScenario handed = script.defaults;
        handed.clientAddress = QStringLiteral("10.8.0.66");
        // The two directions run at different rates, so swapped traffic fields would show up. In
        // 218 s the sent count gains 21800 bytes and the received count 218000.
        handed.sentStart = 500;
        handed.sentPerSecond = 100;
        handed.receivedPerSecond = 1000;
        // Tied to this server address, so other lines keep the default scenario.
        playFor(QStringLiteral("127.0.0.12"), handed);
    }
    Heartbeat& heartbeat() { return window->supervision().heartbeat(); }
    void answer(const QString& body)
    {
        ASSERT_GE(sim->override({QStringLiteral("statuscheck"), QStringLiteral("body"), body}), 0);
    }
};

TEST_F(HeartbeatTest, ReportsTheConnectionInTheEightFieldsInOrder)
{
    connectAndComeUp(QStringLiteral("分配02"));
    EXPECT_TRUE(window->statuscheck->isActive());
    advance(218000);

    heartbeat().statuscheckTimer();

    const QJsonArray reports = sim->journal(QStringLiteral("statuscheck"));
    ASSERT_EQ(reports.size(), 1);
    RasStatistics counters;
    // The clock has not moved since the report, so reading the counters now gives the very values
    // that were sent.
    ASSERT_EQ(t.ras.statistics(t.state.RasConnHandle, &counters), 0u);
    // The whole list is compared, so a missing, extra or reordered field fails the test.
    EXPECT_EQ(formOf(reports.at(0).toObject()),
              QStringList(
                  {QStringLiteral("serverip=127.0.0.12"), QStringLiteral("userpeerip=203.0.113.7"),
                   QStringLiteral("clientip=10.8.0.66"),
                   QStringLiteral("uniqueid=") + t.state.UniqueId, QStringLiteral("username=demo"),
                   QStringLiteral("xmitdata=") + QString::number(counters.bytesSent),
                   QStringLiteral("recvdata=") + QString::number(counters.bytesReceived),
                   // from the start of the dial: 1.5 s dialling, 218 s up
                   QStringLiteral("onlinetime=219500")}));
    // Makes sure the two counters really differ; with equal values a mix-up of the fields would go
    // unnoticed.
    EXPECT_GT(counters.bytesReceived, counters.bytesSent);
    EXPECT_TRUE(t.state.Connected);
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

TEST_F(HeartbeatTest, AnEntryStillThereNamesTheServerForThisAndLaterReports)
{
    // The entry is normally deleted once the connection is up. It is put back here with another
    // address, to show that the heartbeat prefers the entry's server over the one it dialled.
    connectAndComeUp(QStringLiteral("分配02"));
    // the dialer kept the entry, under its canonical form of the server
    RasEntryProperties kept;
    kept.localPhoneNumber = QStringLiteral("127.0.0.112");
    ASSERT_EQ(t.ras.setEntryProperties(RasPhonebook::AllUsers, t.state.RasEntryName, kept), 0u);
    advance(218000);
    heartbeat().statuscheckTimer();
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.112"));

    // With the entry gone, the second report can take the address only from the state, where the
    // first one stored it.
    ASSERT_EQ(t.ras.deleteEntry(RasPhonebook::AllUsers, t.state.RasEntryName), 0u);
    advance(218000);
    heartbeat().statuscheckTimer();
    const QJsonArray reports = sim->journal(QStringLiteral("statuscheck"));
    ASSERT_EQ(reports.size(), 2);
    // The server address is the first field of the form, hence index 0 in both reports.
    for (const QJsonValue& report : reports)
        EXPECT_EQ(formOf(report.toObject()).value(0), QStringLiteral("serverip=127.0.0.112"));
}

TEST_F(HeartbeatTest, OnlyTheExactMarkerForcesTheDisconnect)
{
    const QString marker = t.settings.heartbeatMarker;
    struct Case
    {
        const char* name;
        QString body;
        bool forced;
    };
    // The marker is taken from the settings and then varied, so the near misses differ from it
    // only by a line break or by case. An empty answer does not disconnect either.
    const Case cases[] = {
        {"marker", marker, true},
        {"marker with a line break", marker + QLatin1Char('\n'), false},
        {"marker in capitals", marker.toUpper(), false},
        {"ok", QStringLiteral("ok"), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the answer of the previous pass, so that the new body is the only one in force.
        ASSERT_TRUE(sim->clearOverrides());
        answer(c.body);
        t.messageBoxes.shown.clear();
        connectAndComeUp(QStringLiteral("分配02"));
        advance(218000);

        heartbeat().statuscheckTimer();

        EXPECT_EQ(t.state.Connected, !c.forced);
        EXPECT_EQ(activeConnections().isEmpty(), c.forced);
        EXPECT_EQ(window->statuscheck->isActive(), !c.forced);
        if (c.forced) {
            EXPECT_EQ(window->statuslabel->text(), QStringLiteral("已经断开"));
            ASSERT_EQ(t.messageBoxes.shown.size(), 1);
            EXPECT_EQ(t.messageBoxes.shown.at(0).text,
                      QStringLiteral("您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开"));
        } else {
            EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接成功"));
            EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
            // Cases that are not forced are still connected here and would otherwise carry over
            // into the next pass.
            disconnector().btn_disconnClick();
        }
    }
}

TEST_F(HeartbeatTest, TheSimulatorsBusyAccountIsDisconnectedInEnglish)
{
    // the back end's own verdict: "busy" is online on another computer already
    t.state.LanguageId = 2;
    ClientState& s = t.state;
    s.LoginUser = QStringLiteral("busy");
    s.LoginPassword = QStringLiteral("busy1234");
    // The hashes and both keys are derived from the login, so they must be computed again after it
    // changes. The hashes come first, because the keys are built from them.
    s.UserHash = userHashOf(s.LoginUser, t.settings);
    s.PasswordHash = passwordHashOf(s.LoginPassword, t.settings);
    const CheckKeys keys = checkKeysOf(s.UserHash, s.PasswordHash, t.settings);
    s.CheckKey1 = keys.key1;
    s.CheckKey2 = keys.key2;
    connectAndComeUp(QStringLiteral("分配02"));
    advance(218000);

    // No answer is scripted, so the disconnect rests on what the simulator itself replies for this
    // account.
    heartbeat().statuscheckTimer();

    EXPECT_FALSE(t.state.Connected);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("Disconnected"));
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    EXPECT_EQ(t.messageBoxes.shown.at(0).text,
              QStringLiteral("Your account has been beyond the online computer connection number, "
                             "please check the previous connection is disconnected"));
}

TEST_F(HeartbeatTest, NoReportWithoutALiveLinkAndNoActionWithoutAnAnswer)
{
    SimRasScenario dropping = script.defaults;
    // The link drops after 60 s, well before the check at 218 s, so the handler finds no live
    // connection and sends nothing.
    dropping.dropAfterMs = 60000;
    playFor(QStringLiteral("127.0.0.12"), dropping);
    connectAndComeUp(QStringLiteral("分配02"));
    advance(218000);
    heartbeat().statuscheckTimer();
    EXPECT_TRUE(sim->journal(QStringLiteral("statuscheck")).isEmpty());

    disconnector().btn_disconnClick();
    // Back to a link that stays up, so that only the missing answer is tested in this half.
    playFor(QStringLiteral("127.0.0.12"), script.defaults);
    ASSERT_GE(sim->override({QStringLiteral("statuscheck"), QStringLiteral("drop")}), 0);
    connectAndComeUp(QStringLiteral("分配02"));
    advance(218000);
    heartbeat().statuscheckTimer();
    // The request did go out; it is the lost answer that must change nothing, so a network fault
    // does not cost the user the connection.
    EXPECT_EQ(sim->journal(QStringLiteral("statuscheck")).size(), 1);
    EXPECT_TRUE(t.state.Connected);
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

// The subscriber's own account needs neither check, so both timers must stay off after a
// successful dial.
TEST_F(HeartbeatTest, AnOwnAccountLineStartsNeitherHeartbeatNorExpiryCheck)
{
    connectAndComeUp(QStringLiteral("普通01"));
    EXPECT_FALSE(window->statuscheck->isActive());
    EXPECT_FALSE(window->datecheck->isActive());
}

} // namespace
} // namespace pxn::test
