// Closing the main window while a handler waits underneath: the waits
// process window messages, so the close sequence runs inside them. Whatever
// the handler does after its wait must neither touch what the close freed nor
// start anything again. Run under AddressSanitizer to see the former.
#include "supervision/Heartbeat.h"
#include "supervision/LineChanger.h"
#include "supervision/Supervision.h"
#include "support/ConnectionWindow.h"
#include "vpn/L2tpPreparation.h"
#include "vpn/TMagRasCon.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <vector>

namespace pxn::test {
namespace {

// Declared ahead because the case's functions take the fixture by reference, while the fixture
// itself is parameterised with the case.
class CloseDuringWaitTest;

struct WaitCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // 0: the action is already queued when the trigger starts (a blocking
    // request followed by message processing); else the first wait of this
    // length delivers it
    int waitMs;
    // Runs before the action is armed, so waits of the same length during the preparation do not
    // set it off.
    std::function<void(CloseDuringWaitTest&)> prepare;
    std::function<void(CloseDuringWaitTest&)> action; // runs inside the wait
    std::function<void(CloseDuringWaitTest&)> trigger;
};

class CloseDuringWaitTest : public ConnectionWindowTest,
                            public ::testing::WithParamInterface<WaitCase>
{
public:
    // A static member, so the list can be built before any fixture exists, while its lambdas may
    // still call the fixture's protected helpers.
    static std::vector<WaitCase> cases();

protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // A fatal assertion in the base SetUp() only leaves that function, so it has to be checked
        // before the window is used.
        if (HasFatalFailure())
            return;
        window->show();
        // With a hang-up that takes 1000 ms of simulated time, a disconnect has to wait for it,
        // and that wait is where the action arrives.
        SimRasScenario slowHangUp = script.defaults;
        slowHangUp.hangUpMs = 1000;
        playByDefault(slowHangUp);
        // Counts each line change before passing it on to the connector, so the test can show that
        // none was started.
        replaceLineChange([this] {
            ++lineChanges;
            connector().btn_conn2Click();
        });
        // Called for each advance of the test clock. The simulation moves first, so the action
        // meets the state at the end of the wait. In this lambda, sim is the simulated clock and
        // not the fixture's member of the same name.
        t.clock.setOnAdvance([this, sim = t.simClock](qint64 ms) {
            sim->advance(ms);
            if (m_armedMs != 0 && ms == m_armedMs) {
                // Disarmed before posting, so a later wait of the same length does not post the
                // action again.
                m_armedMs = 0;
                post();
            }
        });
    }

    // Delivers the case's action through the window's messages.
    void post()
    {
        // Queued, not called, so the action runs only when the handler's wait processes messages,
        // with the handler still on the stack. That is the situation under test.
        QMetaObject::invokeMethod(
            window.get(),
            [this] {
                statusAtAction = window->statuslabel->text();
                GetParam().action(*this);
                // Taken after the action returns: dials made up to then are accepted, and a later
                // one makes the counts differ.
                dialsAtClose = t.ras.dialLog().size();
            },
            Qt::QueuedConnection);
    }

    void closeWindow() { window->close(); }
    // A first L2TP connect: the preparation ends the daemon and waits for the services.
    void prepareFirstL2tp()
    {
        t.registry.createKey(RegistryHive::LocalMachine, L2tpPreparation::kRasManParameters);
        t.systemServices.addProcess({420, QStringLiteral("xl2tpd"), 1},
                                    QStringLiteral("xl2tpd -D"));
        t.context.l2tpServices = {QStringLiteral("xl2tpd"), {}, {QStringLiteral("xl2tpd.service")}};
        chooseLine(QStringLiteral("普通01"));
        // Only selects the connection type. The trigger's click starts the preparation, once the
        // action is armed.
        window->rb_lp2p->setChecked(true);
    }
    // A handed-out account's connection whose heartbeat the back end answers with the marker.
    void comeUpWithForcedHeartbeat()
    {
        connectAndComeUp(QStringLiteral("分配02"));
        // Set after the connection is up, so the changed answer cannot disturb connecting itself.
        ASSERT_GE(sim->override({QStringLiteral("statuscheck"), QStringLiteral("body"),
                                 t.settings.heartbeatMarker}),
                  0);
        advance(218000);
    }
    void exitFromTray() { window->findChild<QAction*>(QStringLiteral("N7"))->trigger(); }

public:
    void arm(int waitMs) { m_armedMs = waitMs; }

    int lineChanges = 0;
    QString statusAtAction;
    // Stays at -1 until the action has run, which sets "never ran" apart from "ran with no dials".
    qsizetype dialsAtClose = -1;

private:
    // Zero means that nothing is armed, so cases with a wait of 0 cannot go through arm() and are
    // posted directly.
    qint64 m_armedMs = 0;
};

std::vector<WaitCase> CloseDuringWaitTest::cases()
{
    const auto close = [](CloseDuringWaitTest& f) {
        f.closeWindow();
    };
    // The settings are written before connecting, so they are already in place when the line comes
    // up.
    const auto connectWithAutoChange = [](CloseDuringWaitTest& f) {
        f.t.state.AutoChangeEnabled = QStringLiteral("2");
        f.t.state.AutoChangeSeconds = QStringLiteral("30");
        f.connectAndComeUp(QStringLiteral("普通01"));
    };
    const auto connectWithHotKey = [](CloseDuringWaitTest& f) {
        f.t.state.HotKeyEnabled = QStringLiteral("2");
        f.t.state.HotKeyCleanCache = QStringLiteral("2");
        f.connectAndComeUp(QStringLiteral("普通01"));
    };
    const auto pressHotKey = [](CloseDuringWaitTest& f) {
        f.window->lineChanger().HotKeyDown(0);
    };
    // Each entry gives name, wait length, preparation, action and trigger. The length picks the
    // wait to interrupt: two entries can share a trigger and differ only in this number, and the
    // action then lands in different pauses of the same handler. If a pause in the tested code
    // changes its length, the number here must follow, or the action never runs.
    return {
        {"DisconnectHangUpPoll", TMagRasCon::DisconnectPollMs,
         [](CloseDuringWaitTest& f) { f.connectAndComeUp(QStringLiteral("普通01")); }, close,
         [](CloseDuringWaitTest& f) {
             f.window->btn_disconn->click();
         }},
        {"TrayExitPressedTwice", TMagRasCon::DisconnectPollMs,
         [](CloseDuringWaitTest& f) { f.connectAndComeUp(QStringLiteral("普通01")); },
         [](CloseDuringWaitTest& f) { f.exitFromTray(); },
         [](CloseDuringWaitTest& f) {
             // The same exit serves as trigger and action, so the second one starts inside the
             // first one's wait.
             f.exitFromTray();
         }},
        {"DeadlineHangUp", TMagRasCon::DisconnectPollMs,
         [](CloseDuringWaitTest& f) {
             SimRasScenario stalled = f.script.defaults;
             // The dial needs 60000 ms and only 14000 pass below, so it is still running when the
             // handler is called. That is also why this case uses connectTo() and does not wait
             // for the line to come up.
             stalled.dialMs = 60000;
             f.playByDefault(stalled);
             f.connectTo(QStringLiteral("普通01"));
             f.advance(14000);
         },
         close,
         [](CloseDuringWaitTest& f) {
             f.monitor().dialupcheckTimer();
         }},
        {"IpcheckMessageProcessing", 0,
         [](CloseDuringWaitTest& f) { f.chooseLine(QStringLiteral("分配02")); }, close,
         [](CloseDuringWaitTest& f) {
             // The action is already queued when this click starts, and the message processing
             // inside the click's handler delivers it.
             f.window->btn_conn->click();
         }},
        {"LineChangeRestart", 1000,
         [](CloseDuringWaitTest& f) {
             f.t.state.AutoChangeEnabled = QStringLiteral("2");
             f.t.state.AutoChangeSeconds = QStringLiteral("30");
             SimRasScenario refused = f.script.defaults;
             refused.result = 691;
             f.playByDefault(refused);
             f.connectTo(QStringLiteral("普通01"));
             // Makes sure the refused dial starts out with the line change timer running, so
             // finding it stopped at the end means something.
             ASSERT_TRUE(f.window->autochangeline->isActive());
             f.advance(1500);
         },
         close,
         [](CloseDuringWaitTest& f) {
             f.monitor().dialupstatusTimer();
         }},
        {"L2tpServiceStartWait", 1000, [](CloseDuringWaitTest& f) { f.prepareFirstL2tp(); }, close,
         [](CloseDuringWaitTest& f) {
             f.window->btn_conn->click();
         }},
        {"L2tpSettleWait", 10000, [](CloseDuringWaitTest& f) { f.prepareFirstL2tp(); }, close,
         [](CloseDuringWaitTest& f) {
             // The same click as in the case before, but armed for 10000 ms, so the shorter waits
             // pass undisturbed and the close lands in the later one.
             f.window->btn_conn->click();
         }},
        {"HeartbeatForcedHangUp", TMagRasCon::DisconnectPollMs,
         [](CloseDuringWaitTest& f) { f.comeUpWithForcedHeartbeat(); }, close,
         [](CloseDuringWaitTest& f) {
             f.window->supervision().heartbeat().statuscheckTimer();
             // the close ended the handler: no verdict shown on the way out
             EXPECT_TRUE(f.t.messageBoxes.shown.isEmpty());
         }},
        {"AutomaticChangeFirstPause", 1000, connectWithAutoChange, close,
         [](CloseDuringWaitTest& f) {
             f.window->lineChanger().autochangelineTimer();
         }},
        {"AutomaticChangeBeforeTheNextDial", 2000, connectWithAutoChange, close,
         [](CloseDuringWaitTest& f) {
             // The trigger matches the previous case; with 2000 ms armed, the first pause of 1000
             // ms goes by and the action arrives in the next one.
             f.window->lineChanger().autochangelineTimer();
         }},
        {"OneKeyChangeFirstPause", 2000, connectWithHotKey, close, pressHotKey},
        {"OneKeyChangeCleaningPause", 1000, connectWithHotKey, close, pressHotKey},
        {"OneKeyLockOut", 12000,
         [](CloseDuringWaitTest& f) {
             f.connectAndComeUp(QStringLiteral("普通01"));
             // Started by hand, so a timer is active when the handler begins, and the final check
             // can show that the close stopped it.
             f.window->onechangetime->start();
         },
         close,
         [](CloseDuringWaitTest& f) {
             f.window->lineChanger().onechangetimeTimer();
         }},
    };
}

TEST_P(CloseDuringWaitTest, TheHandlerStopsAndNothingRunsAfterTheClose)
{
    const WaitCase& c = GetParam();
    c.prepare(*this);
    // A fatal assertion inside the preparation leaves only that function, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    if (c.waitMs == 0)
        post();
    else
        arm(c.waitMs);

    // Returns when the handler has unwound completely, so the checks below also cover what it did
    // after its wait.
    c.trigger(*this);

    ASSERT_GE(dialsAtClose, 0) << "the action never ran inside the wait";
    if (c.waitMs == 0) { // the close came after the request, not before the click
        // This status shows that the click had begun connecting before the queued close was
        // delivered.
        EXPECT_EQ(statusAtAction, QStringLiteral("正在建立连接"));
    }
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_FALSE(session().isOpen());
    EXPECT_EQ(t.ras.dialLog().size(), dialsAtClose) << "a dial started after the close";
    EXPECT_EQ(lineChanges, 0);
    // Looks only at the window's direct children, leaving out timers that nested widgets keep for
    // themselves. The fixture still owns the window here, so it can be searched after closing.
    for (QTimer* timer : window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    // the close sequence hung up what was dialled
    EXPECT_TRUE(activeConnections().isEmpty());
}

// Found by GoogleTest through the argument's namespace. Without it, a failure would print the raw
// bytes of the structure.
void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Waits, CloseDuringWaitTest,
                         ::testing::ValuesIn(CloseDuringWaitTest::cases()),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             // Uses the case's name as the suffix, so a failure shows the wait
                             // concerned and not an index.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace pxn::test
