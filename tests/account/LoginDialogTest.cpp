/*
 * Drives the login dialog against a simulated backend and checks what a login leaves behind. The
 * fixture points the settings at the simulator, and the main window and the dialog are built on
 * one TestContext, whose state, registry, message boxes and address opener record the outcome. A
 * test scripts the simulator first, then calls logIn, which returns when the login has ended, and
 * then reads the context, the widgets and the simulator's journal. Saved choices have to be in the
 * registry before the dialog is built, because it reads them while being constructed. A protector
 * that holds its calls shows that waiting for the secret store leaves the window's events running.
 */
#include "account/TForm6.h"
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "platform/SecretProtector.h"
#include "shell/HttpClient.h"
#include "shell/LanguageTables.h"
#include "shell/LineCatalogue.h"
#include "support/BackendSimSuite.h"
#include "support/NativeBackends.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace pxn;
using namespace pxn::test;

namespace {

// The registry key, under the current user, where the tests look for the saved login choices and
// where they plant some of their own.
const QString kKey = QStringLiteral("Software\\pxnvpnclient");

class LoginDialog : public BackendSimTest
{
protected:
    void SetUp() override { BackendSimSuite::resetAndPointAt(t.settings); }

    // A fresh main window and login dialog, as the start-up creates them.
    void open()
    {
        // The main window has to exist first, because the login dialog is given a pointer to it.
        main = std::make_unique<Tfrmmain>(t.context);
        login = std::make_unique<Tfrmlogin>(t.context, main.get());
    }

    void logIn(const QString& user, const QString& password)
    {
        // A test that needed to change something on the dialog has opened it already; opening it
        // again here would throw that change away.
        if (!login)
            open();
        login->edt_user->setText(user);
        login->edt_pass->setText(password);
        // Runs the handler directly, and the login is over when it returns, so the checks that
        // follow need no waiting.
        login->btn_loginClick();
    }

    // Gives the node that took the page's last request, or an empty text when no request reached
    // the page. The empty text equals none of the node names the tests expect, so a missing
    // request fails the comparison.
    QString journalNode(const QString& page) const
    {
        const QJsonArray entries = sim->journal(page);
        return entries.isEmpty()
                   ? QString()
                   : entries.last().toObject().value(QStringLiteral("node")).toString();
    }

    // Looks for values and not for the key itself, so a key that was created and left empty still
    // counts as nothing written.
    bool anySettingWritten()
    {
        return !t.registry.valueNames(RegistryHive::CurrentUser, kKey).isEmpty();
    }

    // Answers the update prompt, once it is shown modally, by clicking the
    // named button (or with its close box).
    static void answerUpdatePrompt(const QString& button)
    {
        // The prompt runs a nested event loop inside the login call, so the answer has to be
        // arranged beforehand; the timer then fires within that loop. It has no parent and removes
        // itself with deleteLater, since it cannot be deleted directly from its own signal.
        auto* poll = new QTimer;
        // Held through a shared pointer because the counter must outlive this function and change
        // from inside a lambda whose captures are constant.
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [poll, tries, button] {
            auto* prompt = qobject_cast<TForm6*>(QApplication::activeModalWidget());
            // Ticks that find no prompt return until the 500th; at 10 ms apart that is about five
            // seconds, after which the assertion below reports the missing prompt.
            if (!prompt && ++*tries < 500)
                return;
            poll->deleteLater();
            ASSERT_NE(prompt, nullptr) << "no update prompt was shown";
            if (button.isEmpty())
                prompt->close();
            else
                prompt->findChild<QPushButton*>(button)->click();
        });
        poll->start(10);
    }

    // A reference to the suite's pointer and not a copy of it, so it shows the process the suite
    // holds at the time of use.
    BackendSimProcess*& sim = BackendSimSuite::sim;
    // Declared before the two windows so that it is destroyed after them: both are built on its
    // context.
    TestContext t;
    std::unique_ptr<Tfrmmain> main;
    std::unique_ptr<Tfrmlogin> login;
};

// Follows one login from the request to the next start. The blanks around the user name tell the
// places apart: the state and the post get "demo", while the registry and the refilled edit keep "
// demo " as typed.
TEST_F(LoginDialog, SuccessFillsTheStateTheMainWindowAndTheRegistry)
{
    open();
    // With this box checked the password is saved, which the registry checks and the second dialog
    // below rely on.
    login->chkpass->setChecked(true);
    logIn(QStringLiteral(" demo "), QStringLiteral("demo123"));

    const ClientState& s = t.state;
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_TRUE(s.LoggedIn);
    EXPECT_EQ(s.LoginUser, QStringLiteral("demo"));
    EXPECT_EQ(s.AccountInfo, QStringLiteral("到期剩余30天"));
    EXPECT_EQ(s.ServiceNode, sim->serviceNode());
    EXPECT_EQ(s.FallbackServiceNode, sim->fallbackNode());
    EXPECT_EQ(s.ViewStr.size(), 8);
    EXPECT_EQ(s.IpChangeAllowed, QStringLiteral("2"));
    EXPECT_EQ(s.BypassRouteAddress, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(s.RegisterPageUrl,
              QStringLiteral("http://") + sim->serviceNode() +
                  QStringLiteral("/sysadmin/useradmin/user_self_new_savepxn67.php"));
    ASSERT_TRUE(s.LineCatalogue);
    EXPECT_EQ(s.LineCatalogue->areaNames().size(), 4); // the simulator's default data
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());

    EXPECT_EQ(main->userlabel->text(), QStringLiteral("用户名：demo  到期剩余30天"));
    EXPECT_EQ(main->statuslabel->text(), QStringLiteral("未连接"));
    EXPECT_TRUE(main->localiplabel->text().startsWith(QStringLiteral("本地IP为：127.0.0.1")));

    // the login post: trimmed fields, in order
    const QJsonArray posts = sim->journal(QStringLiteral("usercheck"));
    ASSERT_EQ(posts.size(), 1);
    const QJsonArray form = posts.at(0).toObject().value(QStringLiteral("form")).toArray();
    ASSERT_EQ(form.size(), 2);
    EXPECT_EQ(form.at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("UserID"));
    EXPECT_EQ(form.at(0).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("demo"));
    EXPECT_EQ(form.at(1).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Upassword"));

    // registry: typed values, the user name as typed, the password protected
    const auto cu = RegistryHive::CurrentUser;
    EXPECT_EQ(t.registry.readNumber(cu, kKey, QStringLiteral("savepassword")), 1u);
    EXPECT_EQ(t.registry.readNumber(cu, kKey, QStringLiteral("saveautodial")), 0u);
    // The language is saved as the list index in text form, one lower than the matching
    // LanguageId: the index "2" is restored as id 3 in SavedLanguageRelabelsBothWindows.
    EXPECT_EQ(t.registry.readText(cu, kKey, QStringLiteral("savelang")), QStringLiteral("0"));
    EXPECT_EQ(t.registry.readText(cu, kKey, QStringLiteral("username")), QStringLiteral(" demo "));
    const QString stored =
        t.registry.readText(cu, kKey, QStringLiteral("password")).value_or(QString());
    EXPECT_FALSE(stored.isEmpty());
    // The stored value is searched as it is and again after Base64 decoding, so a password that
    // was merely encoded would fail here.
    EXPECT_FALSE(stored.contains(QStringLiteral("demo123")));
    EXPECT_FALSE(QByteArray::fromBase64(stored.toLatin1()).contains("demo123"));

    // the next start fills the edits from the saved choices
    Tfrmlogin again(t.context, nullptr);
    EXPECT_TRUE(again.chkpass->isChecked());
    EXPECT_EQ(again.edt_user->text(), QStringLiteral(" demo "));
    EXPECT_EQ(again.edt_pass->text(), QStringLiteral("demo123"));
}

// Two kinds of failure: a refusal by the server appears in the message box and in Label3, while a
// dropped or empty answer appears in the box alone and leaves the label hidden. Neither may save
// the entries.
TEST_F(LoginDialog, RefusalsAndNoAnswerShowTheirMessagesAndWriteNothing)
{
    struct Case
    {
        const char* user;
        const char* password;
        const char* overrideKind; // on the login page, or null
        const char* message;
        bool statusShown;
    };
    const Case cases[] = {
        {"demo", "wrong", nullptr, "用户名或密码错误", true},
        {"old", "old12345", nullptr, "此帐户已过期，请及时充值后才能使用此功能", true},
        {"trial", "trial123", nullptr, "此帐户免费测试时间已经用完，请注册正式帐户", true},
        {"demo", "demo123", "drop", "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试", false},
        {"demo", "demo123", "empty", "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + std::string("/") + (c.overrideKind ? c.overrideKind : ""));
        // The simulator is shared by the rows, so without a reset the override of one row could
        // answer the next.
        ASSERT_TRUE(sim->reset());
        if (c.overrideKind) {
            // A negative result means the override was not taken, and the row would then test an
            // ordinary login.
            ASSERT_GE(
                sim->override({QStringLiteral("usercheck"), QString::fromLatin1(c.overrideKind)}),
                0);
        }
        t.messageBoxes.shown.clear();
        open();
        logIn(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        EXPECT_FALSE(t.state.LoggedIn);
        EXPECT_NE(login->result(), QDialog::Accepted);
        // Comparing with a list of one text also checks that no second box was shown.
        EXPECT_EQ(t.messageBoxes.texts(), QStringList{QString::fromUtf8(c.message)});
        // The test does not show the dialog, so isVisible could not tell the cases apart;
        // isVisibleTo asks whether the label would appear together with its dialog.
        EXPECT_EQ(login->Label3->isVisibleTo(login.get()), c.statusShown);
        if (c.statusShown) {
            EXPECT_EQ(login->Label3->text(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(anySettingWritten());
    }
}

// The line break keeps the answer from matching a refusal word, so it is taken as account
// information and stored unchanged, break included.
TEST_F(LoginDialog, OnlyExactRefusalWordsRefuse)
{
    ASSERT_GE(sim->override(
                  {QStringLiteral("usercheck"), QStringLiteral("body"), QStringLiteral("error\n")}),
              0);
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_TRUE(t.state.LoggedIn);
    EXPECT_EQ(t.state.AccountInfo, QStringLiteral("error\n"));
}

// Both attempts use the same dialog, since logIn opens one when there is none yet. The journal is
// read without a page name, so it also shows that the directory was not asked.
TEST_F(LoginDialog, EmptyFieldsWarnBeforeAnyRequest)
{
    logIn(QString(), QStringLiteral("x"));
    logIn(QStringLiteral("demo"), QString());
    ASSERT_EQ(t.messageBoxes.shown.size(), 2);
    EXPECT_EQ(t.messageBoxes.shown[0].text, QStringLiteral("账号不能为空"));
    EXPECT_EQ(t.messageBoxes.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(t.messageBoxes.shown[1].text, QStringLiteral("密码必须输入"));
    EXPECT_TRUE(sim->journal().isEmpty());
}

TEST_F(LoginDialog, EnglishUsesItsPageAndItsTexts)
{
    open();
    login->lang->setCurrentIndex(1);
    // Called explicitly, so the test does not depend on whether an index set from code reaches the
    // handler.
    login->langChange();
    logIn(QStringLiteral("demo"), QStringLiteral("wrong"));
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("The user name or password is incorrect")});
    // The language chooses the page as well as the texts: an English login posts to the address
    // ending in "_en.php".
    EXPECT_EQ(sim->journal(QStringLiteral("usercheck"))
                  .last()
                  .toObject()
                  .value(QStringLiteral("path"))
                  .toString(),
              QStringLiteral("/sysadmin/useradmin/usercheckpxn67_en.php"));
}

TEST_F(LoginDialog, DeadPrimaryDirectoryMakesTheFallbackTheServiceNode)
{
    // Nothing is expected to listen on this local port, so the primary directory cannot answer and
    // the login turns to the fallback.
    t.settings.directoryPrimary = QStringLiteral("127.0.0.1:1");
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_TRUE(t.state.LoggedIn);
    // The two nodes change places: the fallback becomes the service node, and the usual service
    // node is kept as the new fallback.
    EXPECT_EQ(t.state.ServiceNode, sim->fallbackNode());
    EXPECT_EQ(t.state.FallbackServiceNode, sim->serviceNode());
    EXPECT_EQ(journalNode(QStringLiteral("usercheck")), QStringLiteral("fallback"));
}

TEST_F(LoginDialog, BothDirectoriesDeadReportsNoAnswer)
{
    t.settings.directoryPrimary = QStringLiteral("127.0.0.1:1");
    t.settings.directoryFallback = QStringLiteral("127.0.0.1:2");
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_FALSE(t.state.LoggedIn);
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试")});
    // A login that fails before its post looks the same to the user as one whose post is dropped:
    // the same message and no status label.
    EXPECT_FALSE(login->Label3->isVisibleTo(login.get()));
}

TEST_F(LoginDialog, FailedServiceNodeMovesLaterRequestsToTheFallback)
{
    SimOverride failing{QStringLiteral("usercheck"), QStringLiteral("status")};
    // Limits the failure to one node, so the same page on the fallback answers normally and the
    // login can still succeed.
    failing.node = QStringLiteral("service");
    failing.status = 500;
    ASSERT_GE(sim->override(failing), 0);
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_TRUE(t.state.LoggedIn);
    // The move outlasts the login post: the stored node, the top-up address and the later request
    // for the line list all go to the fallback.
    EXPECT_EQ(t.state.ServiceNode, sim->fallbackNode());
    EXPECT_TRUE(t.state.TopUpPageUrl.contains(sim->fallbackNode()));
    EXPECT_EQ(journalNode(QStringLiteral("vpnlist")), QStringLiteral("fallback"));
    EXPECT_FALSE(t.state.LineCatalogue->isEmpty());
}

// Builds an answer that names the simulator's own node as service node, so a login that continues
// past the update check still reaches it. The second argument is the version part, such as "6.8-3"
// for version 6.8 and mode 3.
QString directoryAnswer(BackendSimProcess& sim, const char* versionAndMode)
{
    return QStringLiteral("127.0.0.1-192.0.2.1|") + QString::fromLatin1(versionAndMode) +
           QLatin1Char('|') + sim.serviceNode() + QStringLiteral("|(http://") + sim.serviceNode() +
           QStringLiteral("/pxnclient67/news.htm)|2");
}

// Mode 3 leaves no choice: the update address is opened without a prompt, the dialog is rejected
// and no login post is sent. Mode 1, in the next test, asks first.
TEST_F(LoginDialog, ForcedUpdateOpensTheDownloadAndEndsTheLogin)
{
    ASSERT_GE(sim->override({QStringLiteral("netcheck"), QStringLiteral("body"),
                             directoryAnswer(*sim, "6.8-3")}),
              0);
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    EXPECT_FALSE(t.state.LoggedIn);
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_EQ(t.urlOpener.opened, QStringList{t.state.UpdateUrl});
    EXPECT_TRUE(main->vercheck->isActive());
    EXPECT_TRUE(sim->journal(QStringLiteral("usercheck")).isEmpty());
}

// With mode 1 the user decides. Both sButton2 and the close box let the login go on, while
// sButton1 opens the update address once and ends it.
TEST_F(LoginDialog, UpdatePromptLaterLogsInAndDownloadEndsTheLogin)
{
    const struct
    {
        const char* button; // empty: the close box
        bool loggedIn;
    } cases[] = {{"sButton2", true}, {"", true}, {"sButton1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(sim->reset());
        ASSERT_GE(sim->override({QStringLiteral("netcheck"), QStringLiteral("body"),
                                 directoryAnswer(*sim, "6.8-1")}),
                  0);
        // The context is shared by the rows and is not touched by the simulator's reset, so what
        // the previous row left in it is cleared here.
        t.state.LoggedIn = false;
        t.state.UpdateChoice.clear();
        t.urlOpener.opened.clear();
        open();
        // Has to come before logIn, which does not return until the prompt has been answered.
        answerUpdatePrompt(QString::fromLatin1(c.button));
        logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
        EXPECT_EQ(t.state.LoggedIn, c.loggedIn);
        EXPECT_EQ(t.urlOpener.opened.size(), c.loggedIn ? 0 : 1);
        EXPECT_EQ(t.state.VersionNoticeCount, 0);
        EXPECT_TRUE(main->vercheck->isActive());
        if (c.loggedIn) {
            EXPECT_EQ(login->Label3->text(),
                      QStringLiteral("已经新版本，旧版本可能无法使用，建议您下载最新版本"));
        }
    }
}

TEST_F(LoginDialog, SavedLanguageRelabelsBothWindows)
{
    // Planted before open, because the dialog reads the saved language while it is being built.
    t.registry.createKey(RegistryHive::CurrentUser, kKey);
    t.registry.setValue(RegistryHive::CurrentUser, kKey, QStringLiteral("savelang"),
                        RegistryValue::fromText(QStringLiteral("2")));
    open();
    EXPECT_EQ(t.state.LanguageId, 3);
    EXPECT_EQ(login->lang->currentIndex(), 2);
    // The Traditional texts come from the system's character mapping. Where that changes nothing,
    // the label checks would fail for a reason outside the dialogs, so they are skipped after the
    // id and the index have been checked.
    if (!test::systemMapsTraditional())
        GTEST_SKIP() << "the system's mapping leaves Simplified text as it is";
    EXPECT_EQ(login->windowTitle(), QStringLiteral("遠帆IP代理 6.7"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("遠帆IP代理 6.7"));
    EXPECT_EQ(login->Label3->text(),
              QStringLiteral("遠帆IP代理 6.7")); // the title, not the welcome text
    EXPECT_EQ(login->btn_login->text(), QStringLiteral("登  錄"));
    EXPECT_EQ(main->btn_disconn->text(), QStringLiteral("斷開連接"));
}

TEST_F(LoginDialog, UnusableSavedChoicesAreIgnored)
{
    // "abc" and the empty text are no numbers and leave the id at 0 with the first entry selected.
    // "7" is a number without an entry, so the id stays 0 and nothing is selected, shown as -1.
    // "1" is usable and gives id 2.
    const struct
    {
        const char* savelang;
        int languageId;
        int selected;
    } cases[] = {{"abc", 0, 0}, {"7", 0, -1}, {"", 0, 0}, {"1", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savelang);
        // The state is shared by the rows, and an ignored choice does not replace an id left by an
        // earlier one.
        t.state.LanguageId = 0;
        t.registry.createKey(RegistryHive::CurrentUser, kKey);
        t.registry.setValue(RegistryHive::CurrentUser, kKey, QStringLiteral("savelang"),
                            RegistryValue::fromText(QString::fromLatin1(c.savelang)));
        Tfrmlogin dialog(t.context, nullptr);
        EXPECT_EQ(t.state.LanguageId, c.languageId);
        EXPECT_EQ(dialog.lang->currentIndex(), c.selected);
    }
    // a password value that is not protected is taken as the text itself
    t.registry.setValue(RegistryHive::CurrentUser, kKey, QStringLiteral("savepassword"),
                        RegistryValue::fromNumber(1));
    t.registry.setValue(RegistryHive::CurrentUser, kKey, QStringLiteral("password"),
                        RegistryValue::fromText(QStringLiteral("plain")));
    Tfrmlogin dialog(t.context, nullptr);
    EXPECT_EQ(dialog.edt_pass->text(), QStringLiteral("plain"));
}

// Starts from the third entry, Traditional, to show that the toggle goes to Simplified from there
// and then on to English. After each step the id is the index plus one.
TEST_F(LoginDialog, DoubleClickTogglesSimplifiedAndEnglish)
{
    open();
    login->lang->setCurrentIndex(2);
    login->langDblClick();
    EXPECT_EQ(login->lang->currentIndex(), 0);
    EXPECT_EQ(t.state.LanguageId, 1);
    login->langDblClick();
    EXPECT_EQ(login->lang->currentIndex(), 1);
    EXPECT_EQ(t.state.LanguageId, 2);
    EXPECT_EQ(login->sButton4->text(), QStringLiteral("Service QQ"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("PXN Network Client 6.7"));
}

// Holds each call like a locked keyring whose unlock prompt is open, until
// the test releases it. It gives up after a few seconds, so a call made on the
// window's thread fails the test instead of hanging it.
class HeldSecretProtector final : public SecretProtector
{
public:
    explicit HeldSecretProtector(SecretProtector& inner) : m_inner(inner) {}

    QByteArray protect(const QByteArray& secret, QString* error) override
    {
        hold();
        return m_inner.protect(secret, error);
    }
    std::optional<QByteArray> unprotect(const QByteArray& blob) override
    {
        hold();
        return m_inner.unprotect(blob);
    }

    // Read from the ticker on the window's thread without taking the mutex, which is why the flag
    // is atomic.
    bool holding() const { return m_holding; }
    void release()
    {
        // The flag changes under the mutex, so the waiting thread cannot miss it between testing
        // its condition and going to sleep.
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    // Without this the released flag would stay set and the next call would pass straight through
    // without being held.
    void rearm()
    {
        const std::lock_guard lock(m_mutex);
        m_released = false;
    }
    // Has to stay 0: a call on the window's thread would stop that window's events for as long as
    // the store waits.
    std::atomic<int> callsOnGuiThread{0};
    std::atomic<int> calls{0};

private:
    void hold()
    {
        // Counted before the wait, so a call is on record even if it is never released and runs
        // into the time limit.
        ++calls;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++callsOnGuiThread;
        std::unique_lock lock(m_mutex);
        m_holding = true;
        // The condition covers wake-ups without a release, and it lets a call pass at once when
        // the release came first.
        m_wake.wait_for(lock, std::chrono::seconds(3), [this] { return m_released; });
        m_holding = false;
    }

    // Not owned: the wrapped protector has to outlive this object.
    SecretProtector& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::atomic<bool> m_holding{false};
};

TEST_F(LoginDialog, WaitingKeyringLeavesTheDialogRunning)
{
    HeldSecretProtector held(t.secrets);
    const AppContext& c = t.context;
    // The members are given by position. The eighth is the holding store, and the others listed
    // are those of the test's own context, so the results still appear in t.
    AppContext context{c.state,          c.settings,   c.registry, c.http, c.mapper, c.messageBoxes,
                       c.urlOpener,      held,         c.clock,    c.ras,  c.icmp,   c.userIdentity,
                       c.systemServices, c.exitProcess};
    // a timer of the window's thread counts its ticks while the store holds a
    // call, and lets the call go after a few
    int ticksWhileHeld = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The fifth tick, after about 50 ms, releases the call. If the window's thread were
        // blocked no tick would arrive, the hold would run out by itself and the count would fall
        // short of five.
        if (held.holding() && ++ticksWhileHeld == 5)
            held.release();
    });
    ticker.start(10);

    {
        Tfrmlogin dialog(context, nullptr);
        dialog.show();
        dialog.chkpass->setChecked(true);
        dialog.edt_user->setText(QStringLiteral("demo"));
        dialog.edt_pass->setText(QStringLiteral("demo123"));
        dialog.btn_loginClick(); // protects the password to save it
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(t.state.LoggedIn);
    // No password was saved when the dialog was built, so the one call is the protection of the
    // new password at login.
    EXPECT_EQ(held.calls, 1);
    EXPECT_EQ(ticksWhileHeld, 5);
    const QString stored =
        t.registry.readText(RegistryHive::CurrentUser, kKey, QStringLiteral("password"))
            .value_or(QString());
    EXPECT_FALSE(stored.isEmpty());

    // the next start unprotects it while the window's events keep flowing
    held.rearm();
    ticksWhileHeld = 0;
    // The constructor does not return until the store has answered, yet the ticks go on meanwhile:
    // five are counted, and the edit is already filled on the next lines.
    Tfrmlogin again(context, nullptr);
    EXPECT_EQ(held.calls, 2);
    EXPECT_EQ(ticksWhileHeld, 5);
    EXPECT_EQ(again.edt_pass->text(), QStringLiteral("demo123"));
    EXPECT_EQ(held.callsOnGuiThread, 0);
}

TEST_F(LoginDialog, ServiceNodeThatNeverAnswersEndsTheLoginInTwoReadTimeOuts)
{
    // both service nodes take the login post and stay silent far longer than
    // the read time-out
    SimOverride silent{QStringLiteral("usercheck"), QStringLiteral("delay")};
    silent.delayMs = 8000;
    ASSERT_GE(sim->override(silent), 0);
    open();

    QElapsedTimer elapsed;
    elapsed.start();
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    const qint64 ms = elapsed.elapsed();

    EXPECT_FALSE(t.state.LoggedIn);
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试")});
    // One post for each of the two nodes: the first time-out moves on to the other node, and the
    // second ends the login.
    EXPECT_EQ(sim->journal(QStringLiteral("usercheck")).size(), 2);
    EXPECT_GE(ms, 2 * HttpClient::kPostTimeoutMs); // each attempt waits its read time-out
    // Well below the simulated delay of 8000 ms, so waiting for even one of the late answers would
    // fail the test.
    EXPECT_LT(ms, 5000);
}

// Replaces the card shop address with a file address. The opener refuses and records it, and the
// customer service button still opens its own address afterwards.
TEST_F(LoginDialog, WebButtonsOpenOnlyWebAddresses)
{
    t.settings.cardShopUrl = QStringLiteral("file:///etc/passwd");
    open();
    login->sButton3Click();
    login->sButton4Click();
    EXPECT_EQ(t.urlOpener.refused, QStringList{QStringLiteral("file:///etc/passwd")});
    EXPECT_EQ(t.urlOpener.opened, QStringList{t.settings.customerServiceUrl});
}

} // namespace
