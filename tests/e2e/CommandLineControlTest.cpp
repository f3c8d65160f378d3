// The running client driven from the command line: the real program sends
// each request over the single-instance socket to a client that runs here,
// logged in at the back-end simulator and dialling with the simulated dialer.
#include "account/Tfrmlogin.h"
#include "app/MainWindowControl.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/Tfrmmain.h"
#include "platform/linux/SqliteRegistry.h"
#include "platform/sim/SimRas.h"
#include "support/BackendSimSuite.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pxn;
using namespace pxn::test;

namespace {

// Runs the real client program as a child process against a client living in the test process, and
// checks the exit code, output and effect of each request. Both sides use one runtime directory
// and one hive directory, by which the child finds the running client. cli() returns a finished
// run as an Outcome, while startWatch() leaves a watcher running beside it. The test claims the
// instance and attaches the control first; a timer then drives the windows while runClient() holds
// the event loop. The watcher's lines are read once that client has ended.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;

    // Output that is no JSON object gives an empty object, so a run that printed something else
    // shows up as missing keys.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

class CommandLineControl : public BackendSimTest
{
protected:
    void SetUp() override
    {
        BackendSimSuite::resetAndPointAt(t.settings);
        ASSERT_TRUE(m_home.isValid());
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Owner-only access, as the XDG rules ask of a runtime directory; mkpath alone leaves the
        // mode to the umask.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        m_hives = m_home.filePath(QStringLiteral("hives"));
        context.hotKey = &t.hotKey;
        context.browserData = &t.browserData;
        context.portProbe = &t.portProbe;
        // the kill switch is on in the user's settings: --status tells the block
        context.trafficGuard = &t.trafficGuard;
        const QString settingsKey = QStringLiteral("Software\\dezaduv");
        t.registry.createKey(RegistryHive::CurrentUser, settingsKey);
        t.registry.setValue(RegistryHive::CurrentUser, settingsKey,
                            QStringLiteral("killswitchcheck"), RegistryValue::fromNumber(1));
        // A fixed answer, so the run does not depend on the desktop having a tray.
        context.systemTrayAvailable = [] {
            return true;
        };
    }

    // Derived from the same hive directory that cli() and startWatch() pass as --hive-dir. The two
    // must agree, or the child looks for a client on other settings and finds none.
    QString settingsPath() const
    {
        return SqliteRegistry::choosePaths(m_hives, m_hives + QStringLiteral("/pxnclient"))
            .currentUser;
    }

    // The real program with the arguments; the client here keeps running meanwhile.
    Outcome cli(QStringList arguments, const QString& hives = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        // The child gets no X display: a request has to work from a plain terminal.
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        // The hive directory selects the client addressed. Left empty it means the one running
        // here; the test's first call names another to find nobody.
        arguments << QStringLiteral("--hive-dir") << (hives.isEmpty() ? m_hives : hives);
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral(PXN_CLIENT_PATH), arguments);
        // qWaitFor keeps this thread's event loop turning, and the client that must answer lives
        // in this thread. A blocking waitForFinished() would leave the child waiting for a reply
        // that cannot come.
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000))
            << arguments.join(u' ').toStdString();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError(), timer.elapsed()};
    }

    // The caller owns the returned process, which has no parent. It is not waited for; its output
    // gathers in the QProcess until the test reads it at the end.
    QProcess* startWatch()
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(PXN_CLIENT_PATH),
                 {QStringLiteral("--watch"), QStringLiteral("--json"), QStringLiteral("--hive-dir"),
                  m_hives});
        return p;
    }

    // Turns the event loop while it polls, so the dial can progress. False after 15 s, ten times
    // the simulated dial's second and a half.
    bool phaseBecomes(const MainWindowControl& control, const char* phase)
    {
        return QTest::qWaitFor([&] { return control.phase() == QLatin1String(phase); }, 15000);
    }

    // Declared before context, which is built from its members: it has to be constructed first and
    // destroyed last.
    TestContext t;
    SystemClock clock;
    SimRas ras; // real time: the dial takes its second and a half
    AppContext context{t.state,
                       t.settings,
                       t.registry,
                       t.http,
                       t.mapper,
                       t.messageBoxes,
                       t.urlOpener,
                       t.secrets,
                       clock,
                       ras,
                       t.icmp,
                       t.userIdentity,
                       t.systemServices,
                       [](int code) {
                           // Ends the event loop, not the process, so the checks after runClient()
                           // still run.
                           QCoreApplication::exit(code);
                       }};
    QTemporaryDir m_home;
    QString m_hives;
};

// Takes visible windows only: one that exists but is not shown yet counts as absent, which lets
// the poll timer wait for it.
template <typename W> W* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<W*>(w); candidate && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// One client's whole life in order: refused before the login, idle, connected, moved to another
// line, disconnected, closed. Each step relies on the state the one before it left.
TEST_F(CommandLineControl, EveryVerbAgainstTheRunningClient)
{
    // no client on other settings: told so at once
    const Outcome none =
        cli({QStringLiteral("--status")}, m_home.filePath(QStringLiteral("other")));
    // 2 means that nobody was there to ask; a running client that refuses a request gives 1.
    EXPECT_EQ(none.exitCode, 2) << none.err.constData();
    EXPECT_TRUE(none.err.contains("no client is running")) << none.err.constData();
    EXPECT_LT(none.ms, 5000);

    // Claimed only after the check that finds no client. The path lies in the directory the
    // children get as XDG_RUNTIME_DIR. Held by pointer so that the test can end the instance
    // before the watcher is checked.
    auto instance = std::make_unique<SingleInstance>(
        m_home.filePath(QStringLiteral("runtime/pxnclient")), settingsPath());
    QString why;
    ASSERT_EQ(instance->claim(&why), SingleInstance::Claim::First) << why.toStdString();
    MainWindowControl control(context);
    attachCommandLineControl(*instance, control);

    QStringList failures;
    // Notes a failure and goes on, so the login is still clicked and runClient() can proceed; the
    // list is checked after it returns.
    const auto check = [&](bool ok, const QString& what) {
        if (!ok)
            failures << what;
    };
    std::unique_ptr<QProcess> watch;
    const auto logIn = [&](Tfrmlogin* login) {
        // before the login: requests are refused
        const Outcome early = cli({QStringLiteral("--connect")});
        check(early.exitCode == 1 && early.err.contains("not logged in"),
              QStringLiteral("connect before login: ") + QString::fromUtf8(early.err));
        login->edt_user->setText(QStringLiteral("demo"));
        login->edt_pass->setText(QStringLiteral("demo123"));
        login->btn_login->click();
    };
    const auto scenario = [&] {
        Tfrmmain* main = shownWindow<Tfrmmain>();
        ASSERT_NE(main, nullptr);
        // The requests below name lines, so the list must be filled first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->IPAddrTxt->count() > 0; }, 5000));

        Outcome idle = cli({QStringLiteral("--status"), QStringLiteral("--json")});
        EXPECT_EQ(idle.exitCode, 0) << idle.err.constData();
        EXPECT_EQ(idle.json().value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
        // Compared as a QJsonValue because a missing key is undefined and fails here; toBool()
        // would turn it into false and pass.
        EXPECT_EQ(idle.json().value(QStringLiteral("blocked")), QJsonValue(false));
        EXPECT_TRUE(idle.json().value(QStringLiteral("loggedIn")).toBool());

        watch.reset(startWatch());
        // Waits for the watcher's first line before anything changes, so that its record starts at
        // idle and misses no later phase.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->canReadLine(); }, 5000));

        const Outcome notConnected = cli({QStringLiteral("--disconnect")});
        EXPECT_EQ(notConnected.exitCode, 1);
        EXPECT_TRUE(notConnected.err.contains("not connected")) << notConnected.err.constData();
        // Neither refusal may touch the phase: at the end the watcher's list must show dialling
        // straight after the first idle.
        const Outcome unknown = cli({QStringLiteral("--connect"), QStringLiteral("no-such-line")});
        EXPECT_EQ(unknown.exitCode, 1);
        EXPECT_TRUE(unknown.err.contains("no line named")) << unknown.err.constData();

        const Outcome dial = cli({QStringLiteral("--connect"), QStringLiteral("香港01")});
        EXPECT_EQ(dial.exitCode, 0) << dial.err.constData();
        // Exit code 0 alone is not taken to mean that the line is up; the phase is awaited
        // separately.
        ASSERT_TRUE(phaseBecomes(control, "connected")) << control.phase().toStdString();
        const Outcome again = cli({QStringLiteral("--connect")});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(again.err.contains("already connected")) << again.err.constData();

        const QJsonObject up = cli({QStringLiteral("--status"), QStringLiteral("--json")}).json();
        EXPECT_EQ(up.value(QStringLiteral("phase")).toString(), QStringLiteral("connected"));
        EXPECT_EQ(up.value(QStringLiteral("line")).toString(), QStringLiteral("香港01"));
        EXPECT_EQ(up.value(QStringLiteral("area")).toString(), QStringLiteral("香港"));
        EXPECT_EQ(up.value(QStringLiteral("protocol")).toString(), QStringLiteral("pptp"));
        EXPECT_TRUE(up.value(QStringLiteral("addresses"))
                        .toObject()
                        .value(QStringLiteral("local"))
                        .toString()
                        .startsWith(QStringLiteral("10.8.0.")))
            << QJsonDocument(up).toJson().constData();
        EXPECT_TRUE(up.value(QStringLiteral("traffic")).isObject());
        // The default of -1 makes a missing key fail, since 0 is a valid count just after
        // connecting.
        EXPECT_GE(up.value(QStringLiteral("onlineSeconds")).toInt(-1), 0);
        // Was false while idle: the block comes with the connection, through the setting written
        // in SetUp.
        EXPECT_EQ(up.value(QStringLiteral("blocked")), QJsonValue(true));
        EXPECT_EQ(up.value(QStringLiteral("guard")).toString(),
                  QStringLiteral("断网保护：VPN以外的流量已被拦截"));
        const Outcome readable = cli({QStringLiteral("--status")});
        // Labels are padded to 11 columns: "phase:" is 6 characters plus 5 spaces, "blocked:" 8
        // plus 3.
        EXPECT_TRUE(readable.out.contains("phase:     connected")) << readable.out.constData();
        EXPECT_TRUE(readable.out.contains("blocked:   yes\nguard:     断网保护："))
            << readable.out.constData();

        const Outcome next = cli({QStringLiteral("--next-line"), QStringLiteral("--json")});
        EXPECT_EQ(next.exitCode, 0) << next.err.constData();
        // Has to follow the line change directly, as the refusal depends on the short time since.
        const Outcome tooSoon = cli({QStringLiteral("--next-line")});
        EXPECT_EQ(tooSoon.exitCode, 1);
        EXPECT_TRUE(tooSoon.err.contains("moments ago")) << tooSoon.err.constData();
        // The refusal belongs on the caller's error output. The list is not cleared beforehand, so
        // this also covers the requests before it.
        EXPECT_TRUE(t.messageBoxes.shown.isEmpty()) << "the lock-out showed its box";
        ASSERT_TRUE(phaseBecomes(control, "connected"));
        // Any other line will do; which one comes next is left open.
        EXPECT_NE(main->IPAddrTxt->currentText(), QStringLiteral("香港01"));
        EXPECT_EQ(cli({QStringLiteral("--status"), QStringLiteral("--json")})
                      .json()
                      .value(QStringLiteral("blocked")),
                  QJsonValue(true))
            << "the line change keeps the block";

        const Outcome down = cli({QStringLiteral("--disconnect")});
        EXPECT_EQ(down.exitCode, 0) << down.err.constData();
        // No wait here, unlike after --connect: the phase must already be idle when the disconnect
        // request returns.
        EXPECT_EQ(control.phase(), QStringLiteral("idle"));
        const QJsonObject after =
            cli({QStringLiteral("--status"), QStringLiteral("--json")}).json();
        EXPECT_EQ(after.value(QStringLiteral("blocked")), QJsonValue(false));
        EXPECT_FALSE(after.contains(QStringLiteral("guard")));
        // last() must not be called on an empty list, hence the fatal check.
        ASSERT_FALSE(t.trafficGuard.requests().isEmpty());
        EXPECT_FALSE(t.trafficGuard.requests().last().killSwitch) << "the disconnect lifted it";
        QTest::qWait(400); // the watcher's last line
        main->close();
    };
    // not nested in the login's loop: the main window shows once that has ended
    // each step once its window shows, never nested in a wait of the start-up
    QTimer poll;
    bool loggedIn = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!loggedIn) {
            if (Tfrmlogin* login = shownWindow<Tfrmlogin>()) {
                // Set before logIn(), which turns the event loop inside cli(). The timer fires
                // again meanwhile with the login window still visible, and would otherwise start a
                // second login.
                loggedIn = true;
                logIn(login);
            }
            return;
        }
        if (!shownWindow<Tfrmmain>())
            return;
        // Stopped first for the same reason: the scenario's waits would let the timer start it
        // again inside itself.
        poll.stop();
        scenario();
    });
    poll.start(50);
    // Returns only when the client has ended, so the login and the scenario both run from the
    // timer inside this call.
    EXPECT_EQ(runClient(context, [this] { t.state.HotKeyEnabled = QStringLiteral("2"); }), 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    // Still null if the scenario never got as far as starting the watcher.
    ASSERT_TRUE(watch);
    // the client's end closes the socket: the watcher ends on its own
    instance.reset();
    // Blocking is fine here, unlike in cli(): the watcher needs no more answers from this process.
    ASSERT_TRUE(watch->waitForFinished(5000));
    QStringList phases;
    // The output ends in a newline, so split() leaves an empty last piece to skip.
    for (const QByteArray& line : watch->readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("phase"))
            << line.constData();
        phases << event.value(QStringLiteral("phase")).toString();
    }
    EXPECT_EQ(phases.first(), QStringLiteral("idle"));
    // mid(1, 2) takes the second and third entries: from idle, dialling, connected, hanging-up it
    // gives dialling, connected. What the line change adds later is not pinned down, only that
    // hanging-up occurs and idle comes last.
    EXPECT_EQ(phases.mid(1, 2),
              (QStringList{QStringLiteral("dialling"), QStringLiteral("connected")}));
    EXPECT_EQ(phases.last(), QStringLiteral("idle")) << phases.join(u' ').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("hanging-up")));
}

} // namespace
