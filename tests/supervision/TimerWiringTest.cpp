// Each timer of the main window really ticks once and its own handler runs:
// the other tests call the handlers directly, which a miswired timer passes.
#include "support/ConnectionWindow.h"

#include <QTest>
#include <QTimer>
#include <functional>

namespace pxn::test {
namespace {

using TimerWiringTest = ConnectionWindowTest;

// Each case sets up a state in which the handler has a visible effect, checks that the effect is
// not there yet, and then lets the real timer event bring it about.
TEST_F(TimerWiringTest, EveryTimerTicksIntoItsOwnHandler)
{
    // Cases overwrite script.defaults through playByDefault, so the starting scenario is copied
    // here and put back before each case.
    const SimRasScenario normal = script.defaults;
    int sorts = 0;
    QObject::connect(&status(), &StatusDisplay::sortLinesAscending, window.get(),
                     [&sorts] { ++sorts; });
    struct Case
    {
        QTimer* timer;
        std::function<void()> prepare;
        // what only this timer's handler does
        std::function<bool()> handled;
    };
    const auto dialUp = [this] {
        connectTo(QStringLiteral("普通01"));
        advance(1500);
    };
    const Case cases[] = {
        // "0": neither pending nor done, so only the tick can make it "1"
        {window->mainshow, [this] { t.state.MainShowPending = QStringLiteral("0"); },
         [this] {
             return !window->mainshow->isActive() && t.state.MainShowPending == QLatin1String("1");
         }},
        // the poll stops itself and the deadline on success; the deadline
        // would leave the poll running
        {window->dialupstatus, dialUp,
         [this] {
             return t.state.Connected && !window->dialupstatus->isActive();
         }},
        {window->dialupcheck,
         [this] {
             // The dial takes 60000 ms and the clock moves only 14000, so the line is not up yet
             // when the tick comes.
             SimRasScenario stalled = script.defaults;
             stalled.dialMs = 60000;
             playByDefault(stalled);
             connectTo(QStringLiteral("普通01"));
             advance(14000);
         },
         [this] {
             return window->statuslabel->text() == QStringLiteral("不能连接，请更换其它线路再试");
         }},
        {window->Timer2, [this] { connectAndComeUp(QStringLiteral("普通01")); },
         [this] {
             return !balloons.isEmpty() &&
                    balloons.last().second.startsWith(QStringLiteral("用户名:"));
         }},
        {window->rast12,
         [this] {
             connectAndComeUp(QStringLiteral("普通01"));
             // Emptied so that only a fresh write can satisfy the check.
             window->datalabel->clear();
         },
         [this] {
             return window->datalabel->text().startsWith(QStringLiteral("已加速:"));
         }},
        {window->autodialstatus,
         [this] {
             SimRasScenario drops = script.defaults;
             // The dial comes up after 1500 ms; the 2000 ms below then go past the drop at 1000.
             drops.dropAfterMs = 1000;
             playByDefault(drops);
             connectAndComeUp(QStringLiteral("普通01"));
             advance(2000);
         },
         [this] {
             return window->statuslabel->text() == QStringLiteral("已断开连接");
         }},
        {window->statuscheck, [this] { connectAndComeUp(QStringLiteral("分配02")); },
         [] {
             // SetUp empties the journal but the loop does not, so no earlier case may have
             // requested this page.
             return !sim->journal(QStringLiteral("statuscheck")).isEmpty();
         }},
        {window->datecheck, [this] { connectAndComeUp(QStringLiteral("分配02")); },
         [] {
             return !sim->journal(QStringLiteral("datecheck")).isEmpty();
         }},
        {window->Timer1, [] {},
         [&sorts] {
             return sorts > 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer->objectName().toStdString());
        disconnector().btn_disconnClick();
        playByDefault(normal);
        c.prepare();
        // An ASSERT that fails inside connectAndComeUp only returns from that helper; this one
        // ends the test.
        ASSERT_FALSE(HasFatalFailure());
        // If this were already true, the wait below would pass without a tick.
        ASSERT_FALSE(c.handled());
        // start(1) below overwrites the timer's interval, hence the copy to restore.
        const int interval = c.timer->interval();
        letTick(c.timer);
        c.timer->start(1);

        // Runs the event loop until the check holds, for at most five real seconds.
        EXPECT_TRUE(QTest::qWaitFor(c.handled, 5000));

        c.timer->stop();
        c.timer->setInterval(interval);
        // Held again so that this timer cannot tick by itself during later cases.
        holdTicks(c.timer);
    }
}

} // namespace
} // namespace pxn::test
