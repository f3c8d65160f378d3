// The program's start from the login to the end of the message loop, against
// the back-end simulator: what runs, in which order, and how it ends.
#include "app/Startup.h"

#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "platform/linux/SqliteRegistry.h"
#include "support/BackendSimSuite.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace pxn;
using namespace pxn::test;

namespace {

const QString kKey = QStringLiteral("Software\\pxnvpnclient");

// Runs `step` on the first widget of type W that becomes visible; polls the
// event loop for at most five seconds.
template <typename W> void whenShown(std::function<void(W*)> step)
{
    // Heap-allocated because whenShown returns at once and the polling happens later. No tick can
    // arrive before an event loop runs, so each test calls whenShown first and then the blocking
    // runClient, whose loops drive the timer.
    auto* poll = new QTimer;
    // Shared rather than captured by value: the lambda's captures are const inside it, so a plain
    // int could not be counted up from tick to tick.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, step] {
        W* found = nullptr;
        // A window that exists but is still hidden does not count, so a step cannot run on a main
        // window that was created but not yet shown. If several of type W are visible, the last
        // one in the list is taken.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<W*>(w); candidate && candidate->isVisible())
                found = candidate;
        // The counter moves only on ticks that find nothing. Ticks 1 to 499 return here; the
        // 500th, about 500 x 10 ms = 5 s after the first loop began, falls through with found
        // still null and fails the assertion below.
        if (!found && ++*tries < 500)
            return;
        // Deferred because this code runs inside the timer's own signal. It stands before the
        // assertion, which returns from the lambda on failure, so the timer is released on both
        // paths.
        poll->deleteLater();
        ASSERT_NE(found, nullptr) << "the window was never shown";
        step(found);
    });
    poll->start(10);
}

// Each test gets a fresh fixture and so its own TestContext. A test prepares registry values and
// answers, schedules its clicks with whenShown, and then blocks in runClient; the lambdas may
// refer to the test's locals because those outlive that call.
class Startup : public BackendSimTest
{
protected:
    void SetUp() override
    {
        BackendSimSuite::resetAndPointAt(t.settings);
        // the recorded exit also leaves the message loop, as the real one
        // does; without a running loop an exit would end the next modal one
        t.context.exitProcess = [this](int code) {
            // Stays empty until the client asks to exit, so a test can tell a refused close (no
            // value) from a finished close sequence (a value, 0 here).
            t.exitCode = code;
            if (QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(code);
        };
    }

    // Static, so that the step lambdas can call it without capturing the fixture. The texts go
    // through fromLatin1, so they must stay within Latin-1. click() emits its signal
    // synchronously, before the next statement of the step.
    static void logInAs(Tfrmlogin* login, const char* user, const char* password)
    {
        login->edt_user->setText(QString::fromLatin1(user));
        login->edt_pass->setText(QString::fromLatin1(password));
        login->btn_login->click();
    }

    TestContext t;
};

TEST_F(Startup, CancelledLoginEndsWithExitCodeZeroAndWritesNothing)
{
    whenShown<Tfrmlogin>([](Tfrmlogin* login) { login->btn_exit->click(); });
    EXPECT_EQ(runClient(t.context), 0);
    EXPECT_FALSE(t.state.LoggedIn);
    EXPECT_TRUE(t.registry.valueNames(RegistryHive::CurrentUser, kKey).isEmpty());
    // The machine-wide key is where a completed session saves its selection (see AREACombobox2
    // below), so an empty list here shows that a cancelled login does not get as far as that save.
    EXPECT_TRUE(
        t.registry.valueNames(RegistryHive::LocalMachine, QStringLiteral("SOFTWARE\\pxnvpnclient"))
            .isEmpty());
}

TEST_F(Startup, RefusedThenClosedLoginStillEndsCleanly)
{
    whenShown<Tfrmlogin>([](Tfrmlogin* login) {
        logInAs(login, "demo", "wrong");
        login->close(); // the close box
    });
    EXPECT_EQ(runClient(t.context), 0);
    EXPECT_FALSE(t.state.LoggedIn);
    // Comparing the whole list checks two things: the refusal was reported with this text (wrong
    // user name or password), and closing the dialog afterwards added no second message.
    EXPECT_EQ(t.messageBoxes.texts(), QStringList{QStringLiteral("用户名或密码错误")});
}

TEST_F(Startup, SavedLanguageIsOnTheMainWindowBeforeItShows)
{
    t.registry.createKey(RegistryHive::CurrentUser, kKey);
    // Stored before runClient, as the language has to be known when the window is built. The text
    // "1" gives the English captions expected below.
    t.registry.setValue(RegistryHive::CurrentUser, kKey, QStringLiteral("savelang"),
                        RegistryValue::fromText(QStringLiteral("1")));
    // Copied out while the window is up, since the step closes it and the checks run only after
    // runClient has returned.
    QString titleAtShow, buttonAtShow;
    whenShown<Tfrmlogin>([](Tfrmlogin* login) { logInAs(login, "demo", "demo123"); });
    // This poll starts together with the login's, so the time spent in the login dialog already
    // counts towards its five seconds.
    whenShown<Tfrmmain>([&](Tfrmmain* main) {
        titleAtShow = main->windowTitle();
        buttonAtShow = main->btn_conn->text();
        main->close();
    });
    EXPECT_EQ(runClient(t.context), 0);
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(titleAtShow, QStringLiteral("PXN Network Client 6.7"));
    EXPECT_EQ(buttonAtShow, QStringLiteral("Connect"));
    // the close sequence saved the selection after a successful login
    EXPECT_TRUE(t.registry
                    .value(RegistryHive::LocalMachine, QStringLiteral("SOFTWARE\\pxnvpnclient"),
                           QStringLiteral("AREACombobox2"))
                    .has_value());
}

TEST_F(Startup, CloseQuestionWhileConnectedKeepsRunningOnNo)
{
    // Used up in order, one per close: No for the first, Yes for the second. Swapping them would
    // end the client at the first close.
    t.messageBoxes.setNextAnswers({MessageAnswer::No, MessageAnswer::Yes});
    int closes = 0;
    whenShown<Tfrmlogin>([](Tfrmlogin* login) { logInAs(login, "demo", "demo123"); });
    whenShown<Tfrmmain>([&](Tfrmmain* main) {
        // Set directly instead of dialling; it is the connected state that makes closing ask a
        // question.
        t.state.Connected = true;
        main->close(); // No: refused, the window goes to the tray
        ++closes;
        EXPECT_FALSE(t.exitCode.has_value());
        // The second close comes from a later turn of the event loop, which also proves that the
        // loop outlived the refused one. main is captured by value because it is a parameter of
        // the outer lambda, gone when this fires; as the context object it also cancels the timer
        // if the window is destroyed first.
        QTimer::singleShot(200, main, [&, main] {
            EXPECT_FALSE(main->isVisible());
            main->close(); // Yes: the close sequence
            ++closes;
        });
    });
    EXPECT_EQ(runClient(t.context), 0);
    // Without this count the test could pass although the delayed second close never ran.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(t.messageBoxes.shown.size(), 2);
    EXPECT_EQ(t.messageBoxes.shown[0].icon, MessageIcon::Question);
}

TEST_F(Startup, TheSettingsAreLoadedWhenTheWindowsAreCreated)
{
    const QString settingsKey = QStringLiteral("Software\\dezaduv");
    t.registry.createKey(RegistryHive::CurrentUser, settingsKey);
    const auto store = [&](const char* name, const RegistryValue& value) {
        t.registry.setValue(RegistryHive::CurrentUser, settingsKey, QLatin1String(name), value);
    };
    store("shortcutkeycheck", RegistryValue::fromNumber(1));
    store("shortcutname", RegistryValue::fromText(QStringLiteral("F8")));
    store("aclcheck", RegistryValue::fromNumber(1));
    store("acltime", RegistryValue::fromText(QStringLiteral("60")));
    store("redialcheck", RegistryValue::fromNumber(1));
    // Deliberately different from the 45 set in the callback below, so that the result shows which
    // of the two won.
    store("redialtime", RegistryValue::fromText(QStringLiteral("20")));
    QString loadedAtShow;
    qsizetype keysAtShow = 0;
    whenShown<Tfrmlogin>([](Tfrmlogin* login) { logInAs(login, "demo", "demo123"); });
    whenShown<Tfrmmain>([&](Tfrmmain* main) {
        const ClientState& s = t.state;
        loadedAtShow = QStringList{s.HotKeyEnabled,     s.HotKeyName,        s.AutoChangeEnabled,
                                   s.AutoChangeSeconds, s.AutoRedialSeconds, s.MinimiseOnConnect}
                           .join(QLatin1Char('|'));
        // Has to be read before close(), because the close sequence releases the key.
        keysAtShow = t.hotKey.keys().size();
        main->close();
    });
    // the command line's redial interval outlasts the start-up's loading
    EXPECT_EQ(runClient(t.context,
                        [this] {
                            t.state.AutoRedialEnabled = QStringLiteral("2");
                            t.state.AutoRedialSeconds = QStringLiteral("45");
                        }),
              0);
    // Traced by field: the stored number 1 is loaded as "2" for the hot key and for the automatic
    // change, F8 and 60 arrive unchanged, the stored 20 has given way to the callback's 45, and
    // the last "2" is the value of MinimiseOnConnect with nothing stored for it.
    EXPECT_EQ(loadedAtShow, QStringLiteral("2|F8|2|60|45|2"));
    // registered at the start, released by the close sequence
    EXPECT_EQ(keysAtShow, 1);
    EXPECT_TRUE(t.hotKey.keys().isEmpty());
}

TEST(ClientProgram, CommandLine)
{
    const QString program = QStringLiteral(PXN_CLIENT_PATH);
    // The exit codes fall into three groups: 0 when the information asked for was printed, 2 when
    // an argument itself is refused, and 1 when the arguments are accepted but the file or service
    // they name cannot be used. Each case checks one piece of output, hence the repeated --help.
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char* output; // expected in stdout or stderr
    } cases[] = {
        {{QStringLiteral("--version")}, 0, "pxnclient 6.7"},
        {{QStringLiteral("--help")}, 0, "--service-config FILE"},
        {{QStringLiteral("--bogus")}, 2, "unknown argument --bogus"},
        {{QStringLiteral("--service-config"), QStringLiteral("/nonexistent.ini")},
         1,
         "/nonexistent.ini: cannot read the service settings"},
        {{QStringLiteral("--help")}, 0, "--dialer-script FILE"},
        {{QStringLiteral("--dialer"), QStringLiteral("ras")}, 2, "unknown dialer ras"},
        {{QStringLiteral("--help")}, 0, "\"ppp\""},
        {{QStringLiteral("--auto-redial"), QStringLiteral("14")},
         2,
         "--auto-redial needs whole seconds"},
        {{QStringLiteral("--dialer"), QStringLiteral("sim"), QStringLiteral("--dialer-script"),
          QStringLiteral("/nonexistent.json")},
         1,
         "/nonexistent.json"},
        // without a dial service the user learns so and how to start it, never the simulator
        {{QStringLiteral("--dialer-socket"), QStringLiteral("/nonexistent/dial.sock")},
         1,
         "systemctl enable --now pxn-dial-service.socket"},
        {{QStringLiteral("--verbose"), QStringLiteral("--service-config"),
          QStringLiteral("/nonexistent.ini")},
         1,
         "verbose logging on"},
        {{QStringLiteral("--help")}, 0, "--verbose"},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the child start on a machine without a display; the rest of the environment is
        // inherited.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(program, c.arguments);
        // Also false if the program could not be started. The exit code means nothing before the
        // process has finished, so a failure here ends the whole test, not just this case.
        ASSERT_TRUE(p.waitForFinished(10000));
        const QByteArray output = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.exitCode) << output.constData();
        EXPECT_TRUE(output.contains(c.output)) << output.constData();
    }
}

// From a terminal without a desktop: no display for Qt's default platform.
TEST(ClientProgram, VersionAndHelpNeedNoDisplay)
{
    const std::pair<const char*, const char*> cases[] = {{"--version", "pxnclient 6.7"},
                                                         {"--help", "--service-config FILE"}};
    for (const auto& [argument, output] : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Forcing xcb with both display variables removed makes Qt abort as soon as a GUI
        // application object is created, so the options have to be answered before that point.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PXN_CLIENT_PATH), {QString::fromLatin1(argument)});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
        // Checked apart from the exit code, which is not meaningful after a crash; an abort in
        // Qt's platform start-up would show here.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << argument;
        EXPECT_EQ(p.exitCode(), 0) << all.constData();
        EXPECT_TRUE(all.contains(output)) << all.constData();
    }
}

} // namespace

namespace {

// A damaged settings file on disk is moved aside and the user is told where
// it went, once, before the login; the next start has nothing to tell.
TEST(StartupSettings, ADamagedHiveIsReportedOnceWithWhereItWasKept)
{
    TestContext t;
    const QString hive = t.dir.filePath(QStringLiteral("user.hive"));
    {
        QFile damaged(hive);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // 28 bytes repeated 40 times make 1120 bytes without SQLite's header. The file must not be
        // empty, since SQLite accepts an empty file as a new database. The enclosing block closes
        // it, and so flushes it, before the registry opens it.
        damaged.write(QByteArray("[Settings]\nUserName=someone\n").repeated(40));
    }
    SqliteRegistry registry(hive, t.dir.filePath(QStringLiteral("machine.hive")));
    // Built by hand to put the registry on disk in place of the test context's own; the other
    // services are shared, so messages still land in t.messageBoxes.
    AppContext context{t.state,     t.settings,     registry,  t.http,
                       t.mapper,    t.messageBoxes, t.urlOpener, t.secrets,
                       t.clock,     t.ras,          t.icmp,    t.userIdentity,
                       t.systemServices, [](int) {}};

    reportMovedAsideSettings(context, nullptr);
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    // A reference into the recorded list, so it is used only before the next report, which could
    // append to the list and move its elements.
    const MessageRequest& box = t.messageBoxes.shown.first();
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(box.caption, context.applicationTitle);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("设置文件已损坏")));
    EXPECT_TRUE(box.text.contains(hive + QStringLiteral(".corrupt-"))) << box.text.toStdString();

    reportMovedAsideSettings(context, nullptr);
    // Opens the same paths again, as a second start would. The damaged file has been moved aside
    // by then, so the total must still be one message.
    SqliteRegistry nextStart(hive, t.dir.filePath(QStringLiteral("machine.hive")));
    AppContext later{t.state,     t.settings,     nextStart, t.http,
                     t.mapper,    t.messageBoxes, t.urlOpener, t.secrets,
                     t.clock,     t.ras,          t.icmp,    t.userIdentity,
                     t.systemServices, [](int) {}};
    reportMovedAsideSettings(later, nullptr);
    EXPECT_EQ(t.messageBoxes.shown.size(), 1) << "told more than once";
}

} // namespace
