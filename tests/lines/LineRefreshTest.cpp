/*
 * Drives the refresh of the line list through the main window and compares the request that
 * arrived, the catalogue in t.state, the selectors and the rows. Each test starts from a reset
 * simulator, a logged-in user and a small old catalogue with its second area open, so a kept and a
 * replaced catalogue differ by their area names. The N14 action asks for the flushvpnlist page
 * with the user's token, while a direct flushlineClick asks for vpnlist with the fixed token of
 * the settings.
 */
#include "LinesWindowFixture.h"
#include "account/AccountHashes.h"
#include "shell/LanguageTables.h"
#include "support/BackendSimSuite.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>

using namespace pxn;
using namespace pxn::test;

namespace {

// The refresh against the back-end simulator on loopback.
class LineRefreshTest : public LinesWindowTest
{
protected:
    static void SetUpTestSuite() { BackendSimSuite::start(); }
    static void TearDownTestSuite() { BackendSimSuite::stop(); }

    void SetUp() override
    {
        LinesWindowTest::SetUp();
        // The simulator outlives the single test, and the tests expect exactly one journal entry,
        // so requests of an earlier test must be gone.
        ASSERT_TRUE(sim->reset());
        logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
        // the catalogue of the login, before the refresh
        useCatalogue(QStringLiteral("[Old]\nold 1=") + enc("10.1.1.1") +
                     QStringLiteral(",1%,1,1\nold 2=") + enc("10.1.1.2") +
                     QStringLiteral(",2%,1,1\n[Older]\nolder 1=") + enc("10.1.2.1") +
                     QStringLiteral(",3%,0,1\n"));
        // The selectors must be filled before the pick. Index 1 is Older, whose only line gives
        // the row "older 1" that the failure cases expect to find again.
        selectors().loadarealist();
        pick(window->AreaTxt2, 1);
    }

    void logIn(const QString& user, const QString& password)
    {
        t.state.LoggedIn = true;
        t.state.ServiceNode = sim->serviceNode();
        t.state.LoginUser = user;
        // The token is made from user and password together, so a test that changes the user has
        // to log in again and not just set LoginUser.
        t.state.ViewStr = viewStrOf(user, password);
    }

    // The tests compare state straight after this call, so the whole refresh has to be finished
    // when trigger returns.
    void refresh() { window->findChild<QAction*>(QStringLiteral("N14"))->trigger(); }

    // Searches the name and value objects of a journal entry and returns the first match. An
    // absent field and an empty one both give an empty text; only present tells them apart.
    static QString queryValue(const QJsonObject& entry, const QString& name,
                              bool* present = nullptr)
    {
        for (const QJsonValue& field : entry.value(QStringLiteral("query")).toArray()) {
            const QJsonObject f = field.toObject();
            if (f.value(QStringLiteral("name")).toString() == name) {
                if (present)
                    *present = true;
                return f.value(QStringLiteral("value")).toString();
            }
        }
        if (present)
            *present = false;
        return {};
    }

    // A reference to the suite's own pointer, so it follows the process started in SetUpTestSuite.
    BackendSimProcess*& sim = BackendSimSuite::sim;
};


const QStringList kSimAreas{QStringLiteral("香港"), QStringLiteral("日本"), QStringLiteral("美国"),
                            QStringLiteral("台湾")};

TEST_F(LineRefreshTest, SuccessReturnsToTheRememberedAreaAndItsFirstLine)
{
    remember("AREACombobox2", QStringLiteral("1"));
    remember("IPCombobox2", QStringLiteral("2"));
    // As a filter this text would keep only two of the three rows, so the full row list below
    // shows that the search no longer applies.
    window->linenametxt->setText(QStringLiteral("东京"));
    // The copied pointer keeps the old catalogue alive, so a new one cannot be allocated at the
    // same address and look unchanged.
    const auto before = t.state.LineCatalogue;

    refresh();

    EXPECT_TRUE(t.messageBoxes.shown.isEmpty()) << t.messageBoxes.texts().join(u'|').toStdString();
    EXPECT_NE(t.state.LineCatalogue, before);
    EXPECT_EQ(items(window->AreaTxt2), kSimAreas);
    EXPECT_EQ(window->AreaTxt2->currentText(), QStringLiteral("日本"));
    EXPECT_EQ(items(window->IPAddrTxt),
              (QStringList{QStringLiteral("东京01"), QStringLiteral("东京02"),
                           QStringLiteral("大阪01")}));
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0); // not the remembered third line
    EXPECT_TRUE(window->linenametxt->text().isEmpty());
    ASSERT_EQ(rowNames(), items(window->IPAddrTxt));
    EXPECT_EQ(model().row(0).ip, QStringLiteral("127.0.0.21"));
    EXPECT_EQ(model().row(1).ip, QStringLiteral("198.51.100.22"));
    EXPECT_EQ(model().row(1).onlinerate, QStringLiteral("47%"));
    EXPECT_EQ(model().row(1).l2tpstatus, QStringLiteral("不支持"));
    EXPECT_EQ(model().row(1).marknum, QStringLiteral("8"));

    const QJsonArray requests = sim->journal(QStringLiteral("flushvpnlist"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.at(0).toObject();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(),
              QStringLiteral("/sysadmin/useradmin/flushvpnlistpxn67.php"));
    EXPECT_EQ(queryValue(request, QStringLiteral("viewstr")), t.state.ViewStr);
    EXPECT_EQ(queryValue(request, QStringLiteral("viewuser")), QStringLiteral("demo"));
    EXPECT_TRUE(sim->journal(QStringLiteral("vpnlist")).isEmpty());
}

TEST_F(LineRefreshTest, TheUserNameTravelsEncodedAndTheLanguagePicksThePage)
{
    logIn(QStringLiteral("张三"), QStringLiteral("zhang123"));
    // Choice 1 moves the request to the _en page. The area and line names then come from the
    // answer, while the "yes" of the L2TP column is the client's own text for that language.
    applyLanguageChoice(t.context, 1, nullptr, window.get());
    refresh();

    EXPECT_TRUE(t.messageBoxes.shown.isEmpty()) << t.messageBoxes.texts().join(u'|').toStdString();
    EXPECT_EQ(items(window->AreaTxt2).first(), QStringLiteral("Hong Kong"));
    EXPECT_EQ(rowNames().first(), QStringLiteral("HK 01"));
    EXPECT_EQ(model().row(0).l2tpstatus, QStringLiteral("yes"));
    const QJsonArray requests = sim->journal(QStringLiteral("flushvpnlist"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.at(0).toObject();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(),
              QStringLiteral("/sysadmin/useradmin/flushvpnlistpxn67_en.php"));
    // The journal shows the name as the simulator decoded it, so equality means that no character
    // was lost in the query.
    EXPECT_EQ(queryValue(request, QStringLiteral("viewuser")), QStringLiteral("张三"));
}

TEST_F(LineRefreshTest, AFailedAnswerKeepsTheOldCatalogue)
{
    struct Case
    {
        const char* title;
        SimOverride answer;
        QString viewStr;
    };
    // The server error carries text that would parse as a catalogue, so the status 500 alone has
    // to cause the rejection. The last case overrides no answer and spoils the token instead.
    const Case cases[] = {
        {"empty answer", {QStringLiteral("flushvpnlist"), QStringLiteral("empty")}, {}},
        {"dropped connection", {QStringLiteral("flushvpnlist"), QStringLiteral("drop")}, {}},
        {"server error",
         {QStringLiteral("flushvpnlist"),
          QStringLiteral("status"),
          QStringLiteral("[A]\nx=1"),
          {},
          500},
         {}},
        {"a view token that does not fit", {}, QStringLiteral("00000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(sim->reset());
        if (!c.answer.page.isEmpty()) {
            ASSERT_GE(sim->override(c.answer), 0);
        }
        // ViewStr is not restored at the end of the loop body, so the case that changes it has to
        // stay last.
        if (!c.viewStr.isEmpty())
            t.state.ViewStr = c.viewStr;
        t.messageBoxes.shown.clear();
        const auto before = t.state.LineCatalogue;

        refresh();

        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        const MessageRequest& box = t.messageBoxes.shown.at(0);
        EXPECT_EQ(box.text, QStringLiteral("无法更新服务器列表，请稍后再试"));
        EXPECT_EQ(box.caption, t.context.applicationTitle);
        EXPECT_EQ(box.icon, MessageIcon::None);
        // This compares pointers: a failed refresh leaves the very same catalogue object in place,
        // not an equal copy.
        EXPECT_EQ(t.state.LineCatalogue, before);
        EXPECT_EQ(items(window->AreaTxt2),
                  (QStringList{QStringLiteral("Old"), QStringLiteral("Older")}));
        EXPECT_EQ(window->AreaTxt2->currentIndex(), 1);
        EXPECT_EQ(rowNames(), QStringList{QStringLiteral("older 1")});
        // A failure is reported after a single request, without a retry.
        EXPECT_EQ(sim->journal(QStringLiteral("flushvpnlist")).size(), 1);
    }
}

TEST_F(LineRefreshTest, FixedViewTokenNeedsNoUser)
{
    // With token and user both empty, the request can succeed only through the token of the
    // settings.
    t.state.ViewStr.clear();
    t.state.LoginUser.clear();
    window->lineSelectors()->flushlineClick();

    EXPECT_TRUE(t.messageBoxes.shown.isEmpty()) << t.messageBoxes.texts().join(u'|').toStdString();
    EXPECT_EQ(items(window->AreaTxt2), kSimAreas);
    EXPECT_EQ(window->AreaTxt2->currentIndex(), 0);
    EXPECT_EQ(rowNames().size(), 3);
    const QJsonArray requests = sim->journal(QStringLiteral("vpnlist"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.at(0).toObject();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(),
              QStringLiteral("/sysadmin/useradmin/vpnlistpxn67.php"));
    EXPECT_EQ(queryValue(request, QStringLiteral("viewstr")), t.settings.viewToken);
    // Starts as true, so the check fails unless queryValue really reports the field as absent.
    bool hasUser = true;
    queryValue(request, QStringLiteral("viewuser"), &hasUser);
    EXPECT_FALSE(hasUser);
    EXPECT_TRUE(sim->journal(QStringLiteral("flushvpnlist")).isEmpty());
}

TEST_F(LineRefreshTest, DuringABatchTestTheSelectorsChangeButTheRowsStay)
{
    // Marks the row: a rebuilt list would show the initial "NA" instead of 42.
    model().setDelay(0, QStringLiteral("42"));
    t.state.BatchTestRunning = true;
    refresh();

    EXPECT_EQ(items(window->AreaTxt2), kSimAreas);
    // The refresh still replaces the catalogue and the selectors, but opening the area in the list
    // is refused with a message. Until the batch test ends, the selectors show 香港 beside a row of
    // the old catalogue.
    EXPECT_EQ(window->AreaTxt2->currentIndex(), 0);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("older 1")});
    EXPECT_EQ(model().row(0).delay, QStringLiteral("42"));
    EXPECT_EQ(t.messageBoxes.texts(), QStringList{QStringLiteral("请先关闭测速")});
}

TEST_F(LineRefreshTest, ABrokenRememberedSelectionStopsBeforeTheFill)
{
    // Four areas have the indexes 0 to 3, so 9 reads as a number but lies outside the range.
    remember("AREACombobox2", QStringLiteral("9"));
    refresh();

    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    // A broken selection gives an error box, unlike a failed download, whose box has no icon.
    EXPECT_EQ(t.messageBoxes.shown.at(0).icon, MessageIcon::Error);
    EXPECT_EQ(items(window->AreaTxt2), kSimAreas); // as far as the rebuild got
    EXPECT_EQ(window->AreaTxt2->currentIndex(), -1);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("older 1")});
}

} // namespace
