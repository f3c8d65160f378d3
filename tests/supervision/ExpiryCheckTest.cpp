// The expiry check of a connection with a handed-out dial account against the
// back-end simulator: the page per language, the fallback node, the refusals
// and the remaining-days reminder with its limit.
#include "supervision/ExpiryCheck.h"

#include "SimJournal.h"
#include "supervision/ExpiryAnswer.h"
#include "supervision/Supervision.h"
#include "support/ConnectionWindow.h"
#include "support/NativeBackends.h"

#include <QLabel>
#include <QTimer>

namespace pxn::test {
namespace {

// Adds a scripted answer for the expiry page and a connection old enough for a check. The tests
// then call datecheckTimer themselves, once for each check they want.
class ExpiryCheckTest : public ConnectionWindowTest
{
protected:
    ExpiryCheck& expiry() { return window->supervision().expiryCheck(); }
    void answer(const QString& body)
    {
        // Earlier overrides are dropped first, so that only the newest body is in force when a
        // test loops over several answers.
        ASSERT_TRUE(sim->clearOverrides());
        ASSERT_GE(sim->override({QStringLiteral("datecheck"), QStringLiteral("body"), body}), 0);
    }
    void comeUp()
    {
        // This line uses a handed-out account, without which the datecheck timer would not be
        // started.
        connectAndComeUp(QStringLiteral("分配02"));
        EXPECT_TRUE(window->datecheck->isActive());
        // 900000 ms are 15 minutes of connection time.
        advance(900000);
    }
};

TEST_F(ExpiryCheckTest, AsksThePageOfTheLanguageWithTheLogin)
{
    struct Case
    {
        int languageId;
        const char* path;
    };
    const Case cases[] = {{1, "/sysadmin/useradmin/datecheckpxn67.php"},
                          {2, "/sysadmin/useradmin/datecheckpxn67_en.php"},
                          {3, "/sysadmin/useradmin/datecheckpxn67_tw.php"}};
    // One connection serves all three languages, because the page is chosen from the language at
    // the time of each check.
    comeUp();
    for (const Case& c : cases) {
        t.state.LanguageId = c.languageId;
        expiry().datecheckTimer();
        const QJsonArray asked = sim->journal(QStringLiteral("datecheck"));
        ASSERT_FALSE(asked.isEmpty());
        // The journal grows with every pass, so only its last entry belongs to the current
        // language.
        const QJsonObject last = asked.last().toObject();
        EXPECT_EQ(last.value(QStringLiteral("path")).toString(), QLatin1String(c.path));
        EXPECT_EQ(formOf(last), QStringList({QStringLiteral("UserID=demo"),
                                             QStringLiteral("Upassword=demo123")}));
    }
    // demo has 30 days: no reminder, still connected
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_TRUE(t.state.Connected);
}

TEST_F(ExpiryCheckTest, AFailedServiceNodeHandsOverToTheFallbackNode)
{
    // Must be set before the check, or there would be no second node to turn to.
    t.state.FallbackServiceNode = sim->fallbackNode();
    comeUp();
    SimOverride dropped{QStringLiteral("datecheck"), QStringLiteral("drop")};
    // The drop is limited to the service node, so the fallback node can still answer.
    dropped.node = QStringLiteral("service");
    ASSERT_GE(sim->override(dropped), 0);

    expiry().datecheckTimer();

    const QJsonArray asked = sim->journal(QStringLiteral("datecheck"));
    // The dropped request is journalled as well: entry 0 is the failed attempt and entry 1 the
    // repeat on the fallback node.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1).toObject().value(QStringLiteral("node")).toString(),
              QStringLiteral("fallback"));
    // The switch is stored in the state and lasts beyond this one request.
    EXPECT_EQ(t.state.ServiceNode, sim->fallbackNode());
}

TEST_F(ExpiryCheckTest, EachRefusalDisconnectsWithItsMessage)
{
    struct Case
    {
        const char* body;
        int languageId;
        const char* message; // nullptr: nothing happens
    };
    // The verdict must match exactly. A trailing blank, a line break or a capital letter makes it
    // an unknown answer, which leaves the connection alone.
    const Case cases[] = {
        {"expire", 1, "此帐户已过期，请及时充值后才能使用此功能"},
        {"useup", 1, "此帐户免费测试时间已经用完，请注册正式帐户"},
        {"error", 2, "This account  exist error, please contact customer service"},
        {"expire ", 1, nullptr},
        {"expire\n", 1, nullptr},
        {"Useup", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        t.state.LanguageId = c.languageId;
        answer(QString::fromUtf8(c.body));
        t.messageBoxes.shown.clear();
        comeUp();

        expiry().datecheckTimer();

        const bool refused = c.message != nullptr;
        EXPECT_EQ(t.state.Connected, !refused);
        EXPECT_EQ(activeConnections().isEmpty(), refused);
        EXPECT_EQ(window->datecheck->isActive(), !refused);
        if (refused) {
            EXPECT_EQ(window->statuslabel->text(), c.languageId == 2
                                                       ? QStringLiteral("Disconnected")
                                                       : QStringLiteral("已经断开"));
            EXPECT_EQ(t.messageBoxes.texts(), QStringList(QString::fromUtf8(c.message)));
        } else {
            EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
            // A refusal has already closed the connection; the other cases must close it here
            // before the next pass dials.
            disconnector().btn_disconnClick();
        }
        EXPECT_TRUE(balloons.isEmpty());
    }
}

TEST_F(ExpiryCheckTest, RemindsOfThreeDaysOrFewerIgnoringTheLabelsCase)
{
    struct Case
    {
        int languageId;
        const char* body;
        const char* balloon; // nullptr: none
    };
    // Three days still remind and four do not. The label is compared without regard to case, but
    // it has to be the label of the current language, as the last row shows.
    const Case cases[] = {
        {2, "remaind day:3", "Your Account remaind day:3day,please top up in time"},
        {2, "remaind day:4", nullptr},
        {2, "Remaind Day:1", "Your Account remaind day:1day,please top up in time"},
        {1, "剩余天数:2", "您的帐户剩余天数为2天，请及时充值"},
        {3, "剩餘天數:0", "您的帐户剩余天数为0天，请及时充值"}, // mapped below
        {1, "remaind day:2", nullptr}, // the English label in Simplified Chinese
    };
    comeUp();
    for (const Case& c : cases) {
        // a Traditional label matches only where the system maps to Traditional
        if (c.languageId == 3 && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.body);
        t.state.LanguageId = c.languageId;
        // All rows share one connection, and four of them remind. Without this reset the limit of
        // two reminders would silence the later ones.
        t.state.ExpiryReminderCount = 0;
        answer(QString::fromUtf8(c.body));
        balloons.clear();

        expiry().datecheckTimer();

        if (c.balloon) {
            ASSERT_EQ(balloons.size(), 1);
            const QString expected = QString::fromUtf8(c.balloon);
            // The Traditional text is written in Simplified in the table and mapped here, so that
            // it follows the system's own mapping.
            EXPECT_EQ(balloons.at(0).second,
                      c.languageId == 3 ? t.context.texts().ToTraditional(expected) : expected);
            EXPECT_EQ(t.state.ExpiryReminderCount, 1);
        } else {
            EXPECT_TRUE(balloons.isEmpty());
            EXPECT_EQ(t.state.ExpiryReminderCount, 0);
        }
        EXPECT_TRUE(t.state.Connected);
    }
}

TEST_F(ExpiryCheckTest, AtMostTwoRemindersPerConnectionAndANewDialStartsAgain)
{
    answer(QStringLiteral("剩余天数:2"));
    comeUp();
    // Three checks give two balloons but three requests: the limit holds back the reminder, not
    // the question to the server.
    for (int tick = 0; tick < 3; ++tick)
        expiry().datecheckTimer();
    EXPECT_EQ(balloons.size(), 2);
    EXPECT_EQ(sim->journal(QStringLiteral("datecheck")).size(), 3);

    disconnector().btn_disconnClick();
    // The new dial sets the count back to zero, so the same answer reminds again and makes the
    // third balloon.
    comeUp();
    expiry().datecheckTimer();
    ASSERT_EQ(balloons.size(), 3);
    EXPECT_EQ(balloons.last().first, QStringLiteral("过期提醒"));
}

TEST_F(ExpiryCheckTest, ADaysPieceThatIsNoNumberReachesTheGeneralErrorReport)
{
    // The text after the label must be a whole number. Even a trailing blank spoils it, and a
    // label with nothing after it gives an empty piece.
    const QPair<const char*, const char*> cases[] = {
        {"剩余天数:abc", "'abc' is not a valid integer value"},
        {"剩余天数:3 ", "'3 ' is not a valid integer value"},
        {"剩余天数", "'' is not a valid integer value"},
    };
    comeUp();
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(body);
        answer(QString::fromUtf8(body));
        // The handler lets the conversion error pass to its caller. The failure line is reached
        // only when nothing was thrown.
        try {
            expiry().datecheckTimer();
            ADD_FAILURE() << "the conversion error did not escape";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), error);
        }
    }
    // The error comes before any effect: no balloon, no counted reminder, and the connection stays
    // up.
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_EQ(t.state.ExpiryReminderCount, 0);
    EXPECT_TRUE(t.state.Connected);
}

} // namespace
} // namespace pxn::test
