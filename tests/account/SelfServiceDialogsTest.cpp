/*
 * Exercises the registration, top-up and password dialogs against the simulated backend. Two
 * templates run tables of cases: runChecks expects entry errors to be stopped in the dialog
 * without a request, and runAnswers expects one request and then judges the message and whether
 * the dialog closes. A row lists what differs from a valid set of entries, which is filled in
 * first. Other tests look at the posted fields, at a second click during a request, at the node
 * that serves the pages before and after login, at the texts in each language and at the lifetime
 * of the modal dialogs. The message boxes and state are kept in the fixture's context, so the
 * runners clear the boxes between rows.
 */
#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm4.h"
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "platform/CharMapper.h"
#include "support/BackendSimSuite.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

using namespace pxn;
using namespace pxn::test;

namespace {

using Entries = std::vector<std::pair<const char*, const char*>>; // edit name, text as typed

// One entry error and how it is reported. The dialog stops at the first error it finds, so a row
// with several names the message and focus of the earliest: "user_1" with the password "1" is
// reported for the user name.
struct CheckCase
{
    Entries entries; // over the dialog's valid entries
    const char* message;
    const char* focus; // the edit focused afterwards; null: the focus stays where it was
};

// One submission that passes the entry checks. The answer comes from the simulator's own accounts
// and cards, or is forced through scripted when the data cannot produce it.
struct AnswerCase
{
    const char* label;
    Entries entries;
    std::optional<SimOverride> scripted; // on the dialog's page
    const char* message;
    // True when the dialog ends as accepted; otherwise it stays open for another try.
    bool closes;
};

// The names under which the simulator records and overrides the three pages.
const char* const kRegisterPage = "user_self_new_save";
const char* const kTopUpPage = "reckon_new_save";
const char* const kPasswordPage = "mypass_save";

// The phone number is the one contact given, which just meets the rule that at least one is
// needed; a row that blanks it gets the contact message.
const Entries kValidRegistration{{"UserID", "newuser1"},    {"Upassword", "secret1"},
                                 {"Upassword2", "secret1"}, {"User_Mobile", "13800000000"},
                                 {"Email_Address", ""},     {"User_QQ", ""},
                                 {"User_Address", ""}};
// The card number has exactly the 18 characters and the card password exactly the 12 that the
// checks demand, so a row that is one shorter fails.
const Entries kValidTopUp{{"UserID", "demo"},
                          {"Upassword", "demo123"},
                          {"mycardid", "PXN000000000000001"},
                          {"mycardpass", "card00000001"}};
const Entries kValidPasswordChange{{"UserID", "demo"},
                                   {"Upassword", "demo123"},
                                   {"Upassword1", "newpass1"},
                                   {"Upassword2", "newpass1"}};

// Makes the page answer with exactly this text, whatever the simulator's data would say. No node
// is named, so it holds on whichever node is asked.
SimOverride scriptedBody(const char* page, const char* body)
{
    return {QString::fromLatin1(page), QStringLiteral("body"), QString::fromUtf8(body)};
}

// For kinds that need no text, such as "drop" and "empty". A "delay" still has to be given its
// delayMs by the caller.
SimOverride scriptedKind(const char* page, const char* kind)
{
    return {QString::fromLatin1(page), QString::fromLatin1(kind)};
}

// Finds an edit by its object name. A missing one fails the test here under that name and gives
// null, which fill steps over.
QLineEdit* edit(QWidget* dialog, const char* name)
{
    auto* e = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
}

// Changes the listed edits and leaves the others alone, so a second call lays a row's entries over
// the valid ones.
void fill(QWidget* dialog, const Entries& entries)
{
    for (const auto& [name, text] : entries)
        if (QLineEdit* e = edit(dialog, name))
            e->setText(QString::fromUtf8(text));
}

class SelfServiceDialogs : public BackendSimTest
{
protected:
    void SetUp() override { BackendSimSuite::resetAndPointAt(t.settings); }

    // The one message box shown: its text, with the title and the warning icon.
    void expectOneWarning(const char* text)
    {
        // A failed ASSERT leaves this helper alone, so first() is not reached on an empty list,
        // while the calling test carries on.
        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        const MessageRequest& box = t.messageBoxes.shown.first();
        EXPECT_EQ(box.text, QString::fromUtf8(text));
        EXPECT_EQ(box.caption, t.context.applicationTitle);
        // Holds for the success messages too: runAnswers sends them through this helper, so the
        // dialogs show them with the same icon.
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
    }

    // Clicks the submit button of a new dialog for each row and expects a message instead of a
    // request. Because the valid entries are filled in first, the error named in the row is the
    // one the dialog comes upon.
    template <typename Dialog>
    void runChecks(const Entries& valid, const std::vector<CheckCase>& cases, const char* page)
    {
        for (const CheckCase& c : cases) {
            SCOPED_TRACE(c.message);
            t.messageBoxes.shown.clear();
            Dialog dialog(t.context);
            dialog.show();
            // Makes the dialog the application's active window directly, so the focus changes
            // below do not depend on the window system activating it.
            QApplication::setActiveWindow(&dialog);
            fill(&dialog, valid);
            fill(&dialog, c.entries);
            dialog.sButton2->setFocus(); // where no check sends it
            dialog.sButton1->click();
            expectOneWarning(c.message);
            // The button that was given the focus before the click. A row without a focus name
            // expects it still to be there.
            QWidget* expected = dialog.sButton2;
            if (c.focus)
                expected = edit(&dialog, c.focus);
            EXPECT_EQ(dialog.focusWidget(), expected);
            EXPECT_TRUE(dialog.isVisible());
        }
        // Read once after the loop: the simulator is not reset between the rows, so a request from
        // an earlier one would still be in the journal.
        EXPECT_TRUE(sim->journal(QString::fromLatin1(page)).isEmpty())
            << "an entry error sent a request";
    }

    // Submits one form per row against a freshly reset simulator. Exactly one request is expected,
    // even where the connection is dropped or the answer is late, so a failed submission is not
    // repeated on another node as the login post is.
    template <typename Dialog>
    void runAnswers(const Entries& valid, const std::vector<AnswerCase>& cases, const char* page)
    {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(c.label);
            // Empties the journal as well, so the count of one below belongs to this row.
            ASSERT_TRUE(sim->reset());
            if (c.scripted) {
                ASSERT_GE(sim->override(*c.scripted), 0);
            }
            t.messageBoxes.shown.clear();
            Dialog dialog(t.context);
            dialog.show();
            fill(&dialog, valid);
            fill(&dialog, c.entries);
            // Returns after the answer has been handled and the message shown, so the results can
            // be read at once.
            dialog.sButton1->click();
            EXPECT_EQ(sim->journal(QString::fromLatin1(page)).size(), 1);
            expectOneWarning(c.message);
            EXPECT_EQ(dialog.isVisible(), !c.closes);
            // Checked besides the visibility because a dialog that was closed as rejected would be
            // hidden too.
            EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes);
            if (!c.closes) {
                // the entries stay as typed, blanks included
                for (const auto& [name, text] : c.entries)
                    EXPECT_EQ(edit(&dialog, name)->text(), QString::fromUtf8(text)) << name;
            }
        }
    }

    // The fields of the page's last request, in the order received.
    std::vector<std::pair<QString, QString>> lastForm(const char* page) const
    {
        // A list of pairs and not a map, so the order of the fields and any repeated name survive
        // for the comparison.
        std::vector<std::pair<QString, QString>> out;
        const QJsonArray requests = sim->journal(QString::fromLatin1(page));
        // Without a request the result stays empty, and the comparison with the expected form
        // fails instead of reading a missing entry.
        if (requests.isEmpty())
            return out;
        for (const QJsonValue& field :
             requests.last().toObject().value(QStringLiteral("form")).toArray())
            out.emplace_back(field.toObject().value(QStringLiteral("name")).toString(),
                             field.toObject().value(QStringLiteral("value")).toString());
        return out;
    }

    // Tells which simulated address took the page's last request: "selfservice" before a login and
    // "service" after one, or an empty text when there was none.
    QString lastNode(const char* page) const
    {
        const QJsonArray requests = sim->journal(QString::fromLatin1(page));
        return requests.isEmpty()
                   ? QString()
                   : requests.last().toObject().value(QStringLiteral("node")).toString();
    }

    BackendSimProcess*& sim = BackendSimSuite::sim;
    TestContext t;
};

using Form = std::vector<std::pair<QString, QString>>;

TEST_F(SelfServiceDialogs, RegistrationChecksInOrder)
{
    // The rows follow the order of the checks: user name, password length, confirmation, contacts.
    // Emptiness and length are judged without the outer blanks, so six blanks are too short a
    // password. The two passwords are compared as typed, so "secret1 " does not match "secret1",
    // and the focus then goes to the first of them.
    runChecks<TForm2>(
        kValidRegistration,
        {
            {{{"UserID", ""}}, "用户名不能为空", "UserID"},
            {{{"UserID", " \t "}}, "用户名不能为空", "UserID"},
            {{{"UserID", "new user"}}, "用户名只能为字母和数字或两者的组合", "UserID"},
            {{{"UserID", "张三"}}, "用户名只能为字母和数字或两者的组合", "UserID"},
            {{{"UserID", "user_1"}, {"Upassword", "1"}},
             "用户名只能为字母和数字或两者的组合",
             "UserID"},
            {{{"Upassword", "12345"}, {"Upassword2", "12345"}}, "密码至少6位", "Upassword"},
            {{{"Upassword", "      "}, {"Upassword2", "      "}}, "密码至少6位", "Upassword"},
            {{{"Upassword2", "  "}}, "确认密码不能为空", "Upassword2"},
            {{{"Upassword2", "secret1 "}}, "输入的二次密码不一致", "Upassword"},
            {{{"Upassword2", "secret2"}}, "输入的二次密码不一致", "Upassword"},
            {{{"User_Mobile", "  "}}, "联系信息至少要填写一项", nullptr},
        },
        kRegisterPage);
}

TEST_F(SelfServiceDialogs, RegistrationBeforeLoginPostsItsFieldsInOrderToTheSelfServiceAddress)
{
    TForm2 dialog(t.context);
    dialog.show();
    // Blanks are put around several entries to show that the post carries them trimmed. Both
    // passwords have the same leading blank, because they have to match as typed before they are
    // trimmed.
    fill(&dialog, {{"UserID", " newuser1 "},
                   {"Upassword", " secret1"},
                   {"Upassword2", " secret1"},
                   {"User_Mobile", ""},
                   {"Email_Address", "a@example.test "},
                   {"User_QQ", "12345"},
                   {"User_Address", " Street 1 "}});
    dialog.sButton1->click();

    EXPECT_EQ(lastNode(kRegisterPage), QStringLiteral("selfservice"));
    // Nine fields, two of which do not come from the entries above: User_True is sent empty, and
    // usersid is taken from the context's user identity.
    const Form expected{
        {QStringLiteral("UserID"), QStringLiteral("newuser1")},
        {QStringLiteral("Upassword"), QStringLiteral("secret1")},
        {QStringLiteral("Upassword2"), QStringLiteral("secret1")},
        {QStringLiteral("User_True"), QString()},
        {QStringLiteral("User_Mobile"), QString()},
        {QStringLiteral("Email_Address"), QStringLiteral("a@example.test")},
        {QStringLiteral("User_QQ"), QStringLiteral("12345")},
        {QStringLiteral("User_Address"), QStringLiteral("Street 1")},
        {QStringLiteral("usersid"), QStringLiteral("S-1-22-1-1000")},
    };
    EXPECT_EQ(lastForm(kRegisterPage), expected);
    EXPECT_EQ(t.messageBoxes.texts(), QStringList{QStringLiteral("注册成功")});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Registering does not log the new user in: the session state stays as it was.
    EXPECT_FALSE(t.state.LoggedIn);
    EXPECT_TRUE(t.state.LoginUser.isEmpty());

    // an identity that cannot be told is sent empty
    t.userIdentity.sid.clear();
    TForm2 again(t.context);
    fill(&again, kValidRegistration);
    again.sButton1->click();
    const Form sent = lastForm(kRegisterPage);
    // Needed before back() is used. The full count also shows that the field is still sent, with
    // an empty value, and not left out.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent.back(), std::pair(QStringLiteral("usersid"), QString()));
}

TEST_F(SelfServiceDialogs, RegistrationAnswers)
{
    // The override carries the text "ok" together with status 500, so the failure expected below
    // cannot come from the text set here.
    SimOverride failing = scriptedBody(kRegisterPage, "ok");
    failing.kind = QStringLiteral("status");
    failing.status = 500;
    SimOverride late = scriptedKind(kRegisterPage, "delay");
    late.delayMs = 2600; // silent past the 2000 ms read time-out
    // The answer has to match exactly: "OK" and "ok" with a line break both count as a failed
    // registration, just like an error status, a dropped connection or a late answer. The answer
    // "1" has its own message for closed registration. The "taken" row shows the trimming again,
    // as "demo " meets the existing account "demo".
    runAnswers<TForm2>(
        kValidRegistration,
        {
            {"created", {{"UserID", " newuser2"}}, {}, "注册成功", true},
            {"taken",
             {{"UserID", "demo "}, {"Upassword", "secret1"}},
             {},
             "用户名已经存在，请重新输入用户名",
             false},
            {"closed", {}, scriptedBody(kRegisterPage, "1"), "已经停止注册功能，请联系客服", false},
            {"ok in capitals", {}, scriptedBody(kRegisterPage, "OK"), "注册失败，请再试", false},
            {"ok with a line break",
             {},
             scriptedBody(kRegisterPage, "ok\n"),
             "注册失败，请再试",
             false},
            {"http error", {}, failing, "注册失败，请再试", false},
            {"dropped", {}, scriptedKind(kRegisterPage, "drop"), "注册失败，请再试", false},
            {"too late", {}, late, "注册失败，请再试", false},
        },
        kRegisterPage);
}

// A second click that reaches the dialog while its request waits (the window
// system queued it) is not a second submission.
TEST_F(SelfServiceDialogs, OneSubmissionAtATimeWithTheButtonDisabledWhileItWaits)
{
    // Queues a press and a release at the middle of the button, as the window system would. They
    // are delivered when events are next processed, which happens while the first request waits.
    const auto clickLater = [](QPushButton* button) {
        const QPointF centre = QRectF(button->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                        Qt::LeftButton, Qt::NoModifier));
    };
    const auto run = [&](auto& dialog, const Entries& valid, const char* page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(sim->reset());
        // A text that none of the three dialogs takes as success, so the dialog stays open and its
        // button can be examined afterwards.
        ASSERT_GE(sim->override(scriptedBody(page, "busy")), 0);
        t.messageBoxes.shown.clear();
        dialog.show();
        fill(&dialog, valid);
        bool disabledWhileWaiting = false;
        // The second click is queued before the first is made, because click() below does not
        // return until the request is over and there would be no later chance to step in.
        clickLater(dialog.sButton1);
        // Queued behind the mouse events, so it runs during the same wait and notes the state of
        // the button at that moment.
        QMetaObject::invokeMethod(
            &dialog, [&] { disabledWhileWaiting = !dialog.sButton1->isEnabled(); },
            Qt::QueuedConnection);
        dialog.sButton1->click();
        // Delivers whatever is still queued, so a second submission that was merely postponed
        // would show up in the counts below.
        QCoreApplication::processEvents();
        EXPECT_EQ(sim->journal(QString::fromLatin1(page)).size(), 1);
        EXPECT_EQ(t.messageBoxes.shown.size(), 1);
        EXPECT_TRUE(disabledWhileWaiting);
        EXPECT_TRUE(dialog.sButton1->isEnabled()) << "open again for the next try";
    };
    TForm2 registration(t.context);
    run(registration, kValidRegistration, kRegisterPage);
    TForm3 topUp(t.context);
    run(topUp, kValidTopUp, kTopUpPage);
    TForm4 password(t.context);
    run(password, kValidPasswordChange, kPasswordPage);
}

TEST_F(SelfServiceDialogs, TopUpChecksInOrder)
{
    // Lengths are taken after trimming: the padded card number has 21 characters as typed but 17
    // without its blanks, one short of the 18 required. The account password has to be present
    // here but has no length row, unlike in the registration dialog.
    runChecks<TForm3>(kValidTopUp,
                      {
                          {{{"UserID", ""}}, "用户名不能为空", "UserID"},
                          {{{"UserID", "de mo"}}, "用户名只能为字母和数字或两者的组合", "UserID"},
                          {{{"Upassword", "  "}}, "密码不能为空", "Upassword"},
                          {{{"mycardid", ""}}, "充值卡号不能为空", "mycardid"},
                          {{{"mycardid", "12345678901234567"}}, "充值卡号格式不对", "mycardid"},
                          {{{"mycardid", "  12345678901234567  "}}, "充值卡号格式不对", "mycardid"},
                          {{{"mycardpass", " "}}, "充值卡密码不能为空", "mycardpass"},
                          {{{"mycardpass", "12345678901"}}, "充值卡密码格式不对", "mycardpass"},
                      },
                      kTopUpPage);
}

TEST_F(SelfServiceDialogs, TopUpAnswers)
{
    // A used card and an unknown one share a message, while an expired card has its own. An
    // unlisted text such as "4" and an empty answer both end in the general failure message.
    runAnswers<TForm3>(
        kValidTopUp,
        {
            {"credited", {{"UserID", " demo "}}, {}, "充值成功", true},
            {"wrong account",
             {{"Upassword", "demo124"}},
             {},
             "用户名或密码不对，请核对后再试",
             false},
            {"used card",
             {{"mycardid", "PXN000000000000004"}, {"mycardpass", "card00000004"}},
             {},
             "充值卡号或密码不对，请核对后再试",
             false},
            // only the lengths are checked: 18 and 12 characters of any kind pass
            {"unknown card",
             {{"mycardid", "ABC-DEF-GHI-JKL-MN"}, {"mycardpass", "#$%^&*()!@~_"}},
             {},
             "充值卡号或密码不对，请核对后再试",
             false},
            {"expired card",
             {{"mycardid", "PXN000000000000003"}, {"mycardpass", "card00000003"}},
             {},
             "此充值卡已过期，请核对后再试",
             false},
            {"other text", {}, scriptedBody(kTopUpPage, "4"), "充值失败，请稍后再试", false},
            {"empty", {}, scriptedKind(kTopUpPage, "empty"), "充值失败，请稍后再试", false},
        },
        kTopUpPage);
}

TEST_F(SelfServiceDialogs, TopUpPostsTrimmedFieldsInOrder)
{
    TForm3 dialog(t.context);
    // Blanks before, after and on both sides, and one tab, so the trimming is shown for each of
    // the four fields and for more than the space character.
    fill(&dialog, {{"UserID", " demo"},
                   {"Upassword", "demo123 "},
                   {"mycardid", " PXN000000000000002 "},
                   {"mycardpass", "card00000002\t"}});
    dialog.sButton1->click();
    EXPECT_EQ(lastNode(kTopUpPage), QStringLiteral("selfservice"));
    const Form expected{{QStringLiteral("UserID"), QStringLiteral("demo")},
                        {QStringLiteral("Upassword"), QStringLiteral("demo123")},
                        {QStringLiteral("mycardid"), QStringLiteral("PXN000000000000002")},
                        {QStringLiteral("mycardpass"), QStringLiteral("card00000002")}};
    // Compares names, values and order together, so a field sent in another position fails as
    // well.
    EXPECT_EQ(lastForm(kTopUpPage), expected);
    EXPECT_EQ(t.messageBoxes.texts(), QStringList{QStringLiteral("充值成功")});
}

TEST_F(SelfServiceDialogs, PasswordChangeChecksInOrder)
{
    // " 12345 " has seven characters as typed but five without its blanks, so it is too short.
    // "newpass1 " gets past the confirmation's empty check and fails the comparison, which is made
    // on the texts as typed; the focus goes to the first of the two new passwords.
    runChecks<TForm4>(
        kValidPasswordChange,
        {
            {{{"UserID", " "}}, "用户名不能为空", "UserID"},
            {{{"UserID", "demo!"}}, "用户名只能为字母和数字或两者的组合", "UserID"},
            {{{"Upassword", ""}}, "旧密码不能为空", "Upassword"},
            {{{"Upassword1", "12345"}, {"Upassword2", "12345"}}, "新密码至少6位", "Upassword1"},
            {{{"Upassword1", " 12345 "}, {"Upassword2", " 12345 "}}, "新密码至少6位", "Upassword1"},
            {{{"Upassword2", ""}}, "确认密码不能为空", "Upassword2"},
            {{{"Upassword2", "newpass1 "}}, "输入的二次密码不一致", "Upassword1"},
        },
        kPasswordPage);
}

TEST_F(SelfServiceDialogs, PasswordChangeAnswers)
{
    runAnswers<TForm4>(
        kValidPasswordChange,
        {
            {"changed", {}, {}, "修改成功", true},
            // six characters pass; the new one may equal the old one
            {"same as before",
             {{"Upassword1", "demo123"}, {"Upassword2", "demo123"}},
             {},
             "修改成功",
             true},
            // the old password has no length rule
            {"wrong old", {{"Upassword", "x"}}, {}, "用户名或密码不对，请核对后再试", false},
            {"unknown user", {{"UserID", "nobody"}}, {}, "用户名或密码不对，请核对后再试", false},
            {"error", {}, scriptedBody(kPasswordPage, "error"), "修改失败，请稍后再试", false},
            {"dropped", {}, scriptedKind(kPasswordPage, "drop"), "修改失败，请稍后再试", false},
        },
        kPasswordPage);
    // runAnswers resets the simulator for each row, so the journal now holds the request of the
    // last one, "dropped", which was sent with the valid entries unchanged. The confirmation is
    // posted along with the new password.
    const Form expected{{QStringLiteral("UserID"), QStringLiteral("demo")},
                        {QStringLiteral("Upassword"), QStringLiteral("demo123")},
                        {QStringLiteral("Upassword1"), QStringLiteral("newpass1")},
                        {QStringLiteral("Upassword2"), QStringLiteral("newpass1")}};
    EXPECT_EQ(lastForm(kPasswordPage), expected);
}

TEST_F(SelfServiceDialogs, AfterLoginThePagesOfTheServiceNodeAreUsedAndTheSessionKeepsItsPassword)
{
    Tfrmlogin login(t.context, nullptr);
    login.edt_user->setText(QStringLiteral("demo"));
    login.edt_pass->setText(QStringLiteral("demo123"));
    // Logging in first is what moves the dialogs to the service node; the state in the shared
    // context carries that over to the dialogs built below.
    login.btn_loginClick();
    ASSERT_TRUE(t.state.LoggedIn);
    // Kept for comparison: changing the password on the server must leave the running session with
    // the password and hash it logged in with.
    const QString passwordHash = t.state.PasswordHash;

    TForm4 change(t.context);
    fill(&change, {{"UserID", "demo"},
                   {"Upassword", "demo123"},
                   {"Upassword1", "changed1"},
                   {"Upassword2", "changed1"}});
    change.sButton1->click();
    EXPECT_EQ(change.result(), QDialog::Accepted);
    EXPECT_EQ(lastNode(kPasswordPage), QStringLiteral("service"));
    EXPECT_EQ(t.state.LoginPassword, QStringLiteral("demo123"));
    EXPECT_EQ(t.state.PasswordHash, passwordHash);

    TForm3 topUp(t.context);
    // The simulator is not reset in between and already knows the new password, so the top-up has
    // to use "changed1" although the session still holds "demo123".
    fill(&topUp, {{"UserID", "demo"},
                  {"Upassword", "changed1"},
                  {"mycardid", "PXN000000000000002"},
                  {"mycardpass", "card00000002"}});
    topUp.sButton1->click();
    EXPECT_EQ(lastNode(kTopUpPage), QStringLiteral("service"));

    TForm2 registration(t.context);
    fill(&registration, kValidRegistration);
    registration.sButton1->click();
    EXPECT_EQ(lastNode(kRegisterPage), QStringLiteral("service"));

    EXPECT_EQ(t.messageBoxes.texts(),
              (QStringList{QStringLiteral("修改成功"), QStringLiteral("充值成功"),
                           QStringLiteral("注册成功")}));
    // Runs over the whole journal, so the requests of the login are covered as well as those of
    // the three dialogs.
    for (const QJsonValue& request : sim->journal())
        EXPECT_NE(request.toObject().value(QStringLiteral("node")).toString(),
                  QStringLiteral("selfservice"));
}

// The texts of one control. Traditional has no column, because the expected text is made from the
// Simplified one with the context's mapper.
struct TextRow
{
    const char* control; // null: the caption
    const char* simplified;
    const char* english;
};

TEST_F(SelfServiceDialogs, TextsInTheThreeLanguages)
{
    const std::vector<TextRow> form2{
        {nullptr, "帐户注册", "Register"},
        {"sLabel1", "用户名:", "UserName:"},
        {"sLabel2", "密码:", "Password:"},
        {"sLabel3", "确认密码:", "Confirm Password:"},
        {"sLabel4", "电话:", "Phone:"},
        {"sLabel5", "邮箱:", "E-Mail:"},
        {"sLabel6", "QQ/MSN:", "QQ/MSN:"},
        {"sLabel7", "地址:", "Address:"},
        {"sLabel8", "这四项联系信息至少要填写一项", "The above 4 at least need to fill in 1"},
        {"sButton1", "注册", "Submit"},
        {"sButton2", "取消", "Cancel"},
    };
    const std::vector<TextRow> form3{
        {nullptr, "帐户充值", "Top Up by Pre-paid cards"},
        {"sLabel1", "用户名:", "UserID:"},
        {"sLabel2", "密码:", "Password:"},
        {"sLabel3", "充值卡号:", "Card ID:"},
        {"sLabel4", "充值密码:", "Card Password:"},
        {"sButton1", "充值", "Submit"},
        {"sButton2", "取消", "Cancel"},
    };
    const std::vector<TextRow> form4{
        {nullptr, "修改密码", "Update Password"},
        {"sLabel1", "用户名:", "UserID:"},
        {"sLabel2", "旧密码:", "Password:"},
        {"sLabel3", "新密码:", "New Password:"},
        {"sLabel4", "确认密码:", "Confirm Password:"},
        {"sButton1", "修改", "Submit"},
        {"sButton2", "取消", "Cancel"},
    };
    // Pairs a factory with its table, since a new dialog is needed for each language. The rows are
    // held by reference and rely on the tables above staying alive.
    const struct
    {
        std::function<QDialog*()> make;
        const std::vector<TextRow>& rows;
    } dialogs[] = {
        {[this] { return new TForm2(t.context); }, form2},
        {[this] { return new TForm3(t.context); }, form3},
        {[this] { return new TForm4(t.context); }, form4},
    };

    // built in one language, shown in another: the texts follow the language at showing
    for (const int language : {0, 1, 2, 3}) {
        for (const auto& d : dialogs) {
            // Building in Simplified and switching before show() means that texts set in the
            // constructor alone would be wrong for ids 2 and 3. Id 0, where no language is set, is
            // expected to read like id 1.
            t.state.LanguageId = 1;
            std::unique_ptr<QDialog> dialog(d.make());
            t.state.LanguageId = language;
            dialog->show();
            for (const TextRow& row : d.rows) {
                const QString zh = QString::fromUtf8(row.simplified);
                const QString expected = language == 2   ? QString::fromUtf8(row.english)
                                         : language == 3 ? t.mapper.toTraditional(zh)
                                                         : zh;
                QString shown = dialog->windowTitle();
                if (row.control) {
                    QObject* control =
                        dialog->findChild<QObject*>(QString::fromLatin1(row.control));
                    ASSERT_NE(control, nullptr) << row.control;
                    // Labels and buttons have no common base class that offers text(), so the text
                    // is read through the property both declare under that name.
                    shown = control->property("text").toString();
                }
                EXPECT_EQ(shown, expected)
                    << dialog->objectName().toStdString() << " "
                    << (row.control ? row.control : "caption") << " " << language;
            }
        }
    }

    // messages follow the language too
    t.state.LanguageId = 2;
    TForm3 english(t.context);
    // Nothing was typed, so the first check answers, the one for the user name, which gives both
    // dialogs the same message in different languages.
    english.sButton1->click();
    t.state.LanguageId = 3;
    TForm4 traditional(t.context);
    traditional.sButton1->click();
    EXPECT_EQ(t.messageBoxes.texts(),
              (QStringList{QStringLiteral("The user name cannot be empty"),
                           t.mapper.toTraditional(QStringLiteral("用户名不能为空"))}));
}

// Acts on the next modal dialog once it is up, then closes it with Cancel.
void whenModal(std::function<void(QDialog*)> act)
{
    // Has to be set up before the dialog is opened: the opening call stays in the modal event
    // loop, and it is there that the timer fires.
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Waits for up to 500 ticks of 10 ms, about five seconds, and then lets the assertion
        // report that no dialog came up.
        if (!dialog && ++*tries < 500)
            return;
        poll->deleteLater();
        // deleteLater acts later, so the timer is stopped now; otherwise it could fire again while
        // the callback or the closing of the dialog processes events.
        poll->stop();
        ASSERT_NE(dialog, nullptr) << "no modal dialog was shown";
        act(dialog);
        // Ends the modal loop, which lets the call that opened the dialog return to the test.
        dialog->findChild<QPushButton*>(QStringLiteral("sButton2"))->click();
    });
    poll->start(10);
}

TEST_F(SelfServiceDialogs, LoginButtonsAndMenuCommandsOpenANewModalDialogEachTime)
{
    Tfrmmain main(t.context);
    Tfrmlogin login(t.context, &main);
    const struct
    {
        const char* opener;
        std::function<void()> open;
        // Written with its namespace, because className() gives the qualified name.
        const char* dialogClass;
    } openers[] = {
        {"login sButton1", [&] { login.sButton1->click(); }, "pxn::TForm2"},
        {"login sButton2", [&] { login.sButton2->click(); }, "pxn::TForm3"},
        {"menu N11", [&] { main.N11Click(); }, "pxn::TForm2"},
        {"menu N3", [&] { main.N3Click(); }, "pxn::TForm3"},
        {"menu N4", [&] { main.N4Click(); }, "pxn::TForm4"},
    };
    for (const auto& o : openers) {
        SCOPED_TRACE(o.opener);
        // Turns null by itself when the dialog is destroyed, which is how the test learns that the
        // opener did not keep it.
        QPointer<QDialog> first;
        // The callback runs inside o.open() below, while the locals it captures by reference are
        // still alive.
        whenModal([&](QDialog* dialog) {
            first = dialog;
            EXPECT_STREQ(dialog->metaObject()->className(), o.dialogClass);
            EXPECT_TRUE(dialog->isModal());
            // Leaves a text behind, so that the second opening can tell a new dialog from one that
            // was used again.
            edit(dialog, "UserID")->setText(QStringLiteral("typed"));
        });
        o.open();
        EXPECT_TRUE(first.isNull()) << "the dialog outlived its modal run";

        // Set from inside the callback, so the second opening cannot pass without its checks
        // having run.
        bool shownAgain = false;
        whenModal([&](QDialog* dialog) {
            shownAgain = true;
            EXPECT_STREQ(dialog->metaObject()->className(), o.dialogClass);
            EXPECT_TRUE(edit(dialog, "UserID")->text().isEmpty());
        });
        o.open();
        EXPECT_TRUE(shownAgain);
    }
}

} // namespace
