// The batch and the single latency test in the main window, against loopback and against hosts
// of known delay in a network namespace of the test's own.

#include "LinesWindowFixture.h"
#include "lines/BatchTestControl.h"
#include "lines/SingleTestControl.h"
#include "lines/TForm1.h"
#include "platform/EchoCancel.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "supervision/DialMonitor.h"
#include "supervision/StatusDisplay.h"
#include "supervision/Supervision.h"
#include "support/DelayedHostNamespace.h"
#include "support/MeasuredDelay.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolTip>

using namespace pxn;
using namespace pxn::test;
using namespace std::chrono_literals;

namespace {

// Shows the main window on screen and gives the tests named lines, lookups by name and a way to
// run the single test to its end. The delayed hosts are created only by tests that ask for them.
class LatencyTestsTest : public LinesWindowTest
{
protected:
    // Clicks, focus and cell rectangles need a window that is really on screen. A fatal failure
    // here keeps the test body from running.
    void SetUp() override
    {
        LinesWindowTest::SetUp();
        window->show();
        window->mainshow->stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        LinesWindowTest::TearDown();
        ns.reset(); // after the window: its measurements in flight still get their answers
    }

    // One area "测试" whose lines point at the given addresses, in the service's scrambling.
    void useLines(const QList<std::pair<QString, QString>>& lines,
                  const QStringList& withoutL2tp = {})
    {
        // Each line becomes name=address,90%,flag,1 with the address encoded by the decoder from
        // the settings. The third field is the L2TP flag: 0 for names in withoutL2tp, otherwise 1.
        QString text = QStringLiteral("[测试]\n");
        for (const auto& [name, address] : lines)
            text += name + QLatin1Char('=') + EncodeShuffled(address, t.settings.decoder) +
                    (withoutL2tp.contains(name) ? QStringLiteral(",90%,0,1\n")
                                                : QStringLiteral(",90%,1,1\n"));
        useCatalogue(text);
        // The catalogue must be in place before the areas are loaded, and picking the first area
        // is what fills the list with its lines.
        selectors().loadarealist();
        pick(window->AreaTxt2, 0);
    }

    // Creates the namespace, so it has to run before the first addHost(); ns is null until then.
    // REQUIRE_HOSTS calls it at the head of a test.
    bool hostsAvailable()
    {
        ns = std::make_unique<DelayedHostNamespace>();
        return ns->available();
    }

    // Looks the row up by name on each call, because sorting moves rows while a test runs. The
    // name must be in the list.
    const ps& rowNamed(const QString& name) { return model().row(model().rowOfName(name)); }
    const LineLatency& latencyNamed(const QString& name)
    {
        return model().latency(model().rowOfName(name));
    }
    // The tool tip the list shows when the mouse rests on the row's delay cell.
    QString delayToolTip(const QString& name)
    {
        // Sends the help event that a resting mouse would cause. The cell is scrolled into view
        // first, since a cell outside the view has no usable rectangle. The result is empty when
        // no tip appears, and the tip is hidden again so that a later call does not read this one.
        QTreeView* vt1 = window->vt1;
        const QModelIndex cell = model().index(model().rowOfName(name), LineListModel::Delay);
        vt1->scrollTo(cell);
        const QPoint at = vt1->visualRect(cell).center();
        QHelpEvent help(QEvent::ToolTip, at, vt1->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(vt1->viewport(), &help);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown;
    }

    QStringList resultLines()
    {
        QStringList out;
        for (int i = 0; i < form().ListBox1->count(); ++i)
            out << form().ListBox1->item(i)->text();
        return out;
    }

    TForm1& form() { return window->singleTest().form(); }

    // The spy is set up before the click, so even a run that ends at once is noticed. Returns
    // false if the run has not finished within the timeout; the wait keeps the event loop turning,
    // which the run needs to deliver its results.
    bool runSingleTest(int timeoutMs)
    {
        QSignalSpy finished(&form(), &TForm1::runFinished);
        QTest::mouseClick(window->cesu, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !finished.isEmpty(); }, timeoutMs);
    }

    // Null in tests that use no hosts. It has to outlive the window, whose requests may still be
    // under way.
    std::unique_ptr<DelayedHostNamespace> ns;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would go on. It must come before any use of ns.
#define REQUIRE_HOSTS()                                                                            \
    if (!hostsAvailable())                                                                         \
    GTEST_SKIP() << ns->unavailableReason().toStdString()

// Why this process may not send ICMP, or nothing when it may.
QString icmpRefusal()
{
    // Sends one real echo to loopback and looks only for NotPermitted. Any other outcome, a
    // timeout included, counts as permission, so that such trouble shows up as a failing test and
    // not as a skipped one.
    LinuxIcmpEcho echo;
    const EchoResult probe = echo.echo(QStringLiteral("127.0.0.1"), 0, 64, 1000);
    return probe.status == EchoResult::Status::NotPermitted
               ? QStringLiteral("no permission to send ICMP: ") + probe.error
               : QString();
}

// Skips the test when ICMP is refused, a macro for the same reason as REQUIRE_HOSTS. The
// initializer in the if keeps the reason in scope for the message.
#define REQUIRE_ICMP()                                                                             \
    if (const QString why = icmpRefusal(); !why.isEmpty())                                         \
    GTEST_SKIP() << why.toStdString()

TEST_F(LatencyTestsTest, BatchButtonWithoutALineOnlyMovesTheFocus)
{
    useCatalogue(QStringLiteral("[空]\n"));
    selectors().loadarealist();
    // The focus starts on another field, so finding it on IPAddrTxt afterwards proves that the
    // click moved it.
    window->linenametxt->setFocus();
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    EXPECT_FALSE(t.state.BatchTestRunning);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->btn_speed->text(), QStringLiteral("批量测速"));
    EXPECT_FALSE(window->batchTest().test().workerRunning());
    EXPECT_TRUE(window->IPAddrTxt->hasFocus());
}

// Follows one batch run from start to pause with a silent and a fast line. The silent one is
// listed first, so the order at the end can only come from sorting.
TEST_F(LatencyTestsTest, BatchTestMeasuresEveryRowUntilPaused)
{
    REQUIRE_HOSTS();
    useLines({{QStringLiteral("静线"), ns->addHost(std::nullopt)},
              {QStringLiteral("快线"), ns->addHost(100ms)}});
    list().vt1HeaderClick(0); // the start sets the delay column ascending again
    // Emptied so that the counter read further down must have been written by this run.
    window->lbl_info->clear();

    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    EXPECT_TRUE(t.state.BatchTestRunning);
    EXPECT_EQ(window->btn_speed->text(), QStringLiteral("暂停测速"));
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(list().sortColumn(), LineListModel::Delay);
    EXPECT_EQ(list().sortDirection(), Qt::AscendingOrder);

    // the silent line waits out the full four seconds once
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rowNamed(QStringLiteral("静线")).losttimes >= 1; }, 6000));
    // A lost echo puts this text in the cell and raises losttimes; the fast line keeps a number
    // and a count of 0.
    EXPECT_EQ(rowNamed(QStringLiteral("静线")).delay, QStringLiteral("禁ping"));
    // nine tenths of the 100 ms echo
    EXPECT_TRUE(isDelayOf(rowNamed(QStringLiteral("快线")).delay.toInt(), 90, 7));
    EXPECT_EQ(rowNamed(QStringLiteral("快线")).losttimes, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+/\\d+$"))
                    .match(window->lbl_info->text())
                    .hasMatch())
        << window->lbl_info->text().toStdString();
    // a fill waits for the pause
    pick(window->AreaTxt2, 0);
    // Picking an area during the run only brings up the message; the measured text still in the
    // row shows that the list was not filled again.
    EXPECT_EQ(t.messageBoxes.texts().value(0), QStringLiteral("请先关闭测速"));
    EXPECT_EQ(rowNamed(QStringLiteral("静线")).delay, QStringLiteral("禁ping"));

    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    EXPECT_FALSE(t.state.BatchTestRunning);
    EXPECT_EQ(window->btn_speed->text(), QStringLiteral("批量测速"));
    EXPECT_FALSE(window->Timer1->isActive());
    // Ascending by delay, a number near 90 stands before the text of the silent line.
    EXPECT_EQ(model().row(0).name, QStringLiteral("快线")); // sorted at the pause
    // The final counter text arrives through the event loop after the click, hence the wait; by
    // then the worker has ended as well.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->lbl_info->text() == QStringLiteral("PNA/PNA"); }, 1000));
    EXPECT_FALSE(window->batchTest().test().workerRunning());
}

// The echo waits its four seconds, the closed port as long again.
TEST_F(LatencyTestsTest, TheDelayCellsToolTipShowsTheStatisticsAndTheVpnPortOfLinesThatDropPing)
{
    REQUIRE_HOSTS();
    using Host = DelayedHostNamespace::Host;
    // Three kinds of line: one drops ping but its VPN port answers, one answers neither, and one
    // answers both. The second is also the one without L2TP.
    const QString listening = QStringLiteral("端口线"), closed = QStringLiteral("全封线"),
                  answering = QStringLiteral("快线");
    // A host without an echo delay stays silent to ping, and one without a vpnPort has its port
    // closed.
    useLines({{listening, ns->addHost(Host{.echo = std::nullopt, .vpnPort = 45ms})},
              {closed, ns->addHost(Host{.echo = std::nullopt})},
              {answering, ns->addHost(Host{.echo = 100ms, .vpnPort = 100ms})}},
             {closed});
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    // The closed line takes longest, about four seconds for the echo and four for the port, so its
    // result is awaited. The limit of 10 s leaves two seconds to spare.
    ASSERT_TRUE(QTest::qWaitFor([&] { return latencyNamed(closed).probe.has_value(); }, 10000));

    // The number of tests is left open in the patterns because the batch keeps measuring while the
    // tips are read.
    const QRegularExpressionMatch port =
        QRegularExpression(
            QStringLiteral("^最近\\d+次测速均无应答，丢包100%\n禁ping；VPN端口(\\d+) "
                           "ms应答\nL2TP走UDP，无法这样探测$"))
            .match(delayToolTip(listening));
    ASSERT_TRUE(port.hasMatch()) << delayToolTip(listening).toStdString();
    EXPECT_TRUE(isDelayOf(port.captured(1).toInt(), 45, 10));
    // no L2TP on this line, so no word about it
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^最近\\d+次测速均无应答，丢包100%\n禁ping；VPN端口已关闭$"))
                    .match(delayToolTip(closed))
                    .hasMatch())
        << delayToolTip(closed).toStdString();
    // The line that answers ping gets statistics only: the pattern ends after the loss, so a word
    // about the VPN port would fail it, although this host's port is open too.
    const QRegularExpressionMatch stats =
        QRegularExpression(
            QStringLiteral("^最近\\d+次测速：往返最小([\\d.]+) ms，中位([\\d.]+) ms，"
                           "最大([\\d.]+) ms；抖动[\\d.]+ ms，丢包0%$"))
            .match(delayToolTip(answering));
    // Checked before the captures are read, since a failed match would hand out empty strings that
    // convert to 0. The minimum has a firm floor, as no reply can come before the set delay, while
    // median and maximum allow for lateness.
    ASSERT_TRUE(stats.hasMatch()) << delayToolTip(answering).toStdString();
    // the set delay, give or take the late wake-ups of a busy machine
    EXPECT_GE(stats.captured(1).toDouble(), 100.0);
    EXPECT_LE(stats.captured(2).toDouble(), 103.0);
    EXPECT_LE(stats.captured(3).toDouble(), 110.0);
    // the cells keep their texts
    EXPECT_EQ(rowNamed(listening).delay, QStringLiteral("禁ping"));
    EXPECT_TRUE(isDelayOf(rowNamed(answering).delay.toInt(), 90, 7));

    // The tip is composed when it is asked for, so a change of language shows at once without a
    // new measurement.
    t.state.LanguageId = kLanguageEnglish;
    EXPECT_TRUE(delayToolTip(closed).endsWith(QStringLiteral("\nping blocked; VPN port closed")))
        << delayToolTip(closed).toStdString();
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
}

TEST_F(LatencyTestsTest, WithTheProbeSwitchedOffOnlyEchoesAreSent)
{
    REQUIRE_HOSTS();
    // The value "1" switches the probe off, contrary to what the name of the setting suggests.
    t.state.PortProbeEnabled = QStringLiteral("1");
    // The port would answer within 5 ms, so the result can be missing only because no probe was
    // sent.
    const QString address =
        ns->addHost(DelayedHostNamespace::Host{.echo = std::nullopt, .vpnPort = 5ms});
    useLines({{QStringLiteral("端口线"), address}});
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    // A probe would follow a lost echo, so the first loss has to be in before its absence means
    // anything.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rowNamed(QStringLiteral("端口线")).losttimes >= 1; }, 6000));
    // Gives a probe started after the loss time to reach the host before the attempts are counted.
    QTest::qWait(200);
    EXPECT_EQ(ns->vpnPortAttempts(address), 0);
    EXPECT_FALSE(latencyNamed(QStringLiteral("端口线")).probe);
    // Without a probe result the tip ends after the loss, with no second line about ping or the
    // port.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^最近\\d+次测速均无应答，丢包100%$"))
                    .match(delayToolTip(QStringLiteral("端口线")))
                    .hasMatch());
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
}

// With nothing queued the counter reads 0 tasks on 10 threads. A click on a column header writes
// it as well, which is why the label is emptied in between.
TEST_F(LatencyTestsTest, PoolCounterShowsQueuedTasksAndThreads)
{
    window->batchTest().showpoolcount();
    EXPECT_EQ(window->lbl_info->text(), QStringLiteral("0/10"));
    window->lbl_info->clear();
    list().vt1HeaderClick(2);
    EXPECT_EQ(window->lbl_info->text(), QStringLiteral("0/10"));
}

// Calls the timer's handler directly, so neither a running batch nor the timer's interval plays a
// part.
TEST_F(LatencyTestsTest, Timer1SortsTheListAndCountsThePool)
{
    useLines({{QStringLiteral("甲"), QStringLiteral("127.0.0.1")},
              {QStringLiteral("乙"), QStringLiteral("127.0.0.2")}});
    list().setSortState(LineListModel::Delay, Qt::AscendingOrder);
    // Only the second row gets a number. Ascending by delay it has to move above the row without a
    // measurement, which shows that the handler sorted.
    model().setDelay(1, QStringLiteral("5"));
    window->supervision().statusDisplay().Timer1Timer();
    EXPECT_EQ(model().row(0).name, QStringLiteral("乙"));
    EXPECT_EQ(window->lbl_info->text(), QStringLiteral("0/10"));
}

// The flag is cleared first and the monitor's signal sent after it, with no click on the button.
// The worker must then end within a second.
TEST_F(LatencyTestsTest, TheConnectNotificationEndsTheWorker)
{
    useLines({{QStringLiteral("回环"), QStringLiteral("127.0.0.1")}});
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    ASSERT_TRUE(window->batchTest().test().workerRunning());
    t.state.BatchTestRunning = false;
    emit window->supervision().monitor().stopBatchTest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->batchTest().test().workerRunning(); }, 1000));
}

TEST_F(LatencyTestsTest, ClosingWithARunningBatchTestEndsItsWorkers)
{
    REQUIRE_ICMP();
    useLines({{QStringLiteral("回环"), QStringLiteral("127.0.0.1")},
              {QStringLiteral("回环2"), QStringLiteral("127.0.0.2")}});
    QTest::mouseClick(window->btn_speed, Qt::LeftButton);
    // The second row reading 0 shows that the batch has really measured; a loopback echo takes
    // less than a millisecond.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rowNamed(QStringLiteral("回环2")).delay == QStringLiteral("0"); }, 3000));

    window->close();
    // Closing has to ask for the exit and clear the running flag at once, while the worker may
    // take up to a second to end.
    ASSERT_EQ(t.exitCode, 0);
    EXPECT_FALSE(t.state.BatchTestRunning);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->batchTest().test().workerRunning(); }, 1000));
    window.reset(); // waits for the pool's last requests
}

// Seven requests of up to 1000 ms each take about seven seconds, within the 9 s allowed. The run
// is started by hand, not through runSingleTest(), because the window is examined while it is
// under way.
TEST_F(LatencyTestsTest, SingleTestAgainstASilentHostTimesOutSevenTimes)
{
    REQUIRE_HOSTS();
    useLines({{QStringLiteral("静线"), ns->addHost(std::nullopt)}});
    QSignalSpy finished(&form(), &TForm1::runFinished);
    QTest::mouseClick(window->cesu, Qt::LeftButton);

    // the requests run without holding up the window
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(form().running());
    EXPECT_FALSE(window->cesu->isEnabled());
    EXPECT_EQ(form().pos(), window->pos() + QPoint(300, 20));
    // The first line appears long before the run ends, so results are shown one by one and not
    // gathered up to the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form().ListBox1->count() == 1; }, 2000));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 9000));
    EXPECT_EQ(resultLines(), QStringList(7, QStringLiteral("Request timed out.")));
    // The statistics of a run without a single reply shrink to the loss, in the same words as the
    // tool tip of the batch test.
    EXPECT_EQ(form().statslabel->text(), QStringLiteral("最近7次测速均无应答，丢包100%"));
    EXPECT_TRUE(window->cesu->isEnabled());
}

TEST_F(LatencyTestsTest, SingleTestShowsOneLinePerReply)
{
    REQUIRE_HOSTS();
    useLines({{QStringLiteral("快线"), ns->addHost(100ms)}});
    ASSERT_TRUE(runSingleTest(3000));
    const QStringList lines = resultLines();
    ASSERT_EQ(lines.size(), 7);
    // The pattern admits 100 to 105 ms, up to five milliseconds of lateness on top of the set
    // delay.
    for (const QString& line : lines)
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^快线:  time=10[0-5] ms$")).match(line).hasMatch())
            << line.toStdString();
    // the round trips of the run, within the lines' own bounds
    const QRegularExpressionMatch stats =
        QRegularExpression(QStringLiteral("^最近7次测速：往返最小([\\d.]+) ms，中位([\\d.]+) ms，"
                                          "最大([\\d.]+) ms；抖动([\\d.]+) ms，丢包0%$"))
            .match(form().statslabel->text());
    ASSERT_TRUE(stats.hasMatch()) << form().statslabel->text().toStdString();
    for (int i = 1; i <= 3; ++i) {
        // The label keeps a decimal that the lines drop: a line of 105 ms may stand for 105.9, so
        // the upper bound here is 106.
        EXPECT_GE(stats.captured(i).toDouble(), 100.0) << i;
        EXPECT_LT(stats.captured(i).toDouble(), 106.0) << i;
    }
    // All round trips lie from 100 to below 106, so neighbours differ by less than 6 and so does
    // their mean step.
    EXPECT_LT(stats.captured(4).toDouble(), 6.0);
    // The host's own count confirms one request per line, with none repeated or sent in advance.
    EXPECT_EQ(ns->requestCount(rowNamed(QStringLiteral("快线")).ip), 7);
    EXPECT_EQ(ns->lastRequest()->dataSize, 32);
}

TEST_F(LatencyTestsTest, SingleTestOfLoopbackAndItsRetry)
{
    REQUIRE_ICMP();
    useLines({{QStringLiteral("HK 1"), QStringLiteral("127.0.0.1")}});
    ASSERT_TRUE(runSingleTest(3000));
    // Loopback answers in under a millisecond, and a round trip of 0 is written as time<10 ms.
    EXPECT_EQ(resultLines(), QStringList(7, QStringLiteral("HK 1:  time<10 ms")));

    // the retry empties the list and runs again; the menu item runs the same test
    QSignalSpy finished(&form(), &TForm1::runFinished);
    // The list must be empty as soon as the click returns, before the event loop can deliver the
    // first new line.
    QTest::mouseClick(form().Button1, Qt::LeftButton);
    EXPECT_TRUE(resultLines().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 3000));
    EXPECT_EQ(resultLines().size(), 7);
    window->findChild<QAction*>(QStringLiteral("N17"))->trigger();
    EXPECT_FALSE(window->cesu->isEnabled());
    // The spy was set up after the first run, so the retry is its first signal and the run from
    // the menu its second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 3000));
    EXPECT_EQ(resultLines().size(), 7);
}

TEST_F(LatencyTestsTest, ARetryDuringARunReplacesIt)
{
    REQUIRE_HOSTS();
    useLines({{QStringLiteral("慢线"), ns->addHost(150ms)}});
    QSignalSpy finished(&form(), &TForm1::runFinished);
    QTest::mouseClick(window->cesu, Qt::LeftButton);
    // Waits for two lines so that the retry falls in the middle of a run: at 150 ms per reply five
    // are still to come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form().ListBox1->count() == 2; }, 2000));
    QTest::mouseClick(form().Button1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 3000));
    // The replaced run sends no signal of its own, and its two lines are gone: seven remain, not
    // nine.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(resultLines().size(), 7);
    EXPECT_TRUE(window->cesu->isEnabled());
}

// The line has a name but an empty record, so there is no address to test. The run still reports
// its end after the message, which gives the button back.
TEST_F(LatencyTestsTest, SingleTestWithoutARecordReportsAndLeavesTheWindowEmpty)
{
    useCatalogue(QStringLiteral("[测试]\n空线=\n"));
    selectors().loadarealist();
    ASSERT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("空线"));
    ASSERT_TRUE(runSingleTest(3000));
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("发生错误，请关闭程序再重新运行")});
    EXPECT_TRUE(resultLines().isEmpty());
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(window->cesu->isEnabled());
}

TEST_F(LatencyTestsTest, SingleTestNeedsAChosenLine)
{
    // Blank text and the prompt to choose a server both count as no line. Either way the click
    // moves the focus to the box and starts nothing.
    for (const QString& text : {QStringLiteral("  "), QStringLiteral("请选择服务器")}) {
        window->IPAddrTxt->clear();
        window->IPAddrTxt->addItem(text);
        window->linenametxt->setFocus();
        QTest::mouseClick(window->cesu, Qt::LeftButton);
        EXPECT_TRUE(window->IPAddrTxt->hasFocus()) << text.toStdString();
        EXPECT_FALSE(form().isVisible());
        EXPECT_TRUE(window->cesu->isEnabled());
    }
}

TEST_F(LatencyTestsTest, TestWindowCaptionsFollowTheLanguage)
{
    t.state.LanguageId = kLanguageEnglish;
    form().show();
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Test Speed"));
    // The captions are expected once the window is shown, so the language is set before show().
    EXPECT_EQ(form().Button1->text(), QStringLiteral("Retry Test"));
    // the list and the button where they always were, the statistics below
    EXPECT_EQ(form().ListBox1->geometry(), QRect(4, 3, 245, 161));
    EXPECT_EQ(form().Button1->geometry(), QRect(88, 172, 75, 25));
    // The button ends at 172 + 25 = 197, so the label starts below it without overlapping.
    EXPECT_GE(form().statslabel->y(), 197);
    EXPECT_EQ(form().width(), 254);
}

// Destroys the test window while a request waits for a silent host. Waiting until the host has
// seen a request makes sure that there is one to cancel.
TEST_F(LatencyTestsTest, ClosingTheTestWindowCancelsItsRequestInFlight)
{
    REQUIRE_HOSTS();
    const QString silent = ns->addHost(std::nullopt);
    useLines({{QStringLiteral("静线"), silent}});
    QTest::mouseClick(window->cesu, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ns->requestCount(silent) >= 1; }, 2000));
    QElapsedTimer elapsed;
    elapsed.start();
    // Only the time of the destructor counts: under 500 ms means that it broke off the wait
    // instead of sitting out the reply time.
    delete &form();
    // the request would wait 1000 ms for its reply
    EXPECT_LT(elapsed.elapsed(), 500);
}

// The system refuses this program every ICMP socket.
class RefusingEcho final : public IcmpEcho
{
public:
    static inline const QString kReason =
        QStringLiteral("raw ICMP socket: Operation not permitted");

    // Succeeds with the trimmed host as its own address, so the tests get as far as echo() and
    // meet the refusal there.
    HostAddress resolve(const QString& host, int, const EchoCancel*) override
    {
        return {host.trimmed(), {}, false};
    }
    EchoResult echo(const QString& host, int, int, int, const EchoCancel*) override
    {
        // Counted on every call, so the tests can tell how many requests were tried although none
        // of them succeeds.
        ++calls;
        EchoResult result;
        result.status = EchoResult::Status::NotPermitted;
        result.address = host;
        result.error = kReason;
        return result;
    }

    // Atomic because requests run off the window's thread while the test reads the count.
    std::atomic<int> calls{0};
};

// Runs the main window with an echo that is always refused, so the behaviour without permission
// can be tested even on a machine that grants it.
class LatencyWithoutIcmpTest : public LatencyTestsTest
{
protected:
    void SetUp() override
    {
        LatencyTestsTest::SetUp();
        // The window built by the base class uses the ordinary echo, so it is destroyed first and
        // a second one made with refusedContext. The steps of the base SetUp are then repeated for
        // the new window.
        window.reset();
        window = std::make_unique<Tfrmmain>(refusedContext);
        window->show();
        window->mainshow->stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Declared before refusedContext, which is initialised with it. Both are destroyed before the
    // members of the base classes, so TearDown has to release the window while they still exist.
    RefusingEcho refusing;
    // The same parts as the fixture's own context except for the echo, so changes to t.state, such
    // as the language, still reach the window.
    AppContext refusedContext{t.state,          t.settings,
                              t.registry,       t.http,
                              t.mapper,         t.messageBoxes,
                              t.urlOpener,      t.secrets,
                              t.clock,          t.ras,
                              refusing,         t.userIdentity,
                              t.systemServices, t.context.exitProcess};
};

TEST_F(LatencyWithoutIcmpTest, RowsStayAsTheyAreAndTheStatusLineSaysHowToAllowIt)
{
    useLines({{QStringLiteral("甲"), QStringLiteral("127.0.0.1")},
              {QStringLiteral("乙"), QStringLiteral("127.0.0.2")}});
    const struct
    {
        int language;
        const char* status;
    } cases[] = {
        {kLanguageSimplified,
         "无权发送ICMP，无法测速：请在net.ipv4.ping_group_range中加入本用户的组，"
         "或授予程序cap_net_raw权限"},
        {kLanguageEnglish, "No permission to send ICMP, so latency cannot be measured: add your "
                           "group to net.ipv4.ping_group_range or give the program the "
                           "cap_net_raw capability"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        t.state.LanguageId = c.language;
        // Emptied for each language, so the text must be written again by this run and not be left
        // over from the last one.
        window->statuslabel->clear();
        // The count runs on across both cases, so each one measures from its own start; two rows
        // in two passes make the four further calls.
        const int before = refusing.calls;
        QTest::mouseClick(window->btn_speed, Qt::LeftButton);
        ASSERT_TRUE(t.state.BatchTestRunning);
        // two passes over both rows
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusing.calls >= before + 4; }, 3000));
        QTest::qWait(50); // the last results reach the window
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->statuslabel->toolTip(), RefusingEcho::kReason);
        for (int row = 0; row < model().rowCount(); ++row) {
            // A refusal is no loss: the cell keeps NA instead of the text for blocked ping, and
            // losttimes stays 0.
            EXPECT_EQ(model().row(row).delay, QStringLiteral("NA"));
            EXPECT_EQ(model().row(row).losttimes, 0);
        }
        QTest::mouseClick(window->btn_speed, Qt::LeftButton);
        ASSERT_FALSE(t.state.BatchTestRunning);
    }

    // the single test ends at its first request, with the same word to the user
    window->statuslabel->clear();
    ASSERT_TRUE(runSingleTest(3000));
    EXPECT_TRUE(resultLines().isEmpty());
    // The loop ended with English selected, so the second status is the one expected here.
    EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(cases[1].status));
    EXPECT_TRUE(window->cesu->isEnabled());
}

// Round trips in whole milliseconds at the limits: 0 is written as below 10 ms, 1 to 999 as they
// are, and from 1000 on as a timeout even if a reply did come.
TEST(TForm1Lines, FollowTheRoundTrip)
{
    const struct
    {
        qint64 t;
        const char* line;
    } cases[] = {{0, "HK 1:  time<10 ms"},     {1, "HK 1:  time=1 ms"},
                 {23, "HK 1:  time=23 ms"},    {999, "HK 1:  time=999 ms"},
                 {1000, "Request timed out."}, {1003, "Request timed out."}};
    for (const auto& c : cases)
        EXPECT_EQ(TForm1::resultLine(QStringLiteral("HK 1"), c.t), QString::fromUtf8(c.line))
            << c.t;
}

} // namespace
