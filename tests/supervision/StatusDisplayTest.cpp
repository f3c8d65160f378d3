// Online time, traffic and the status texts of rast12, and Timer1.
#include "support/ConnectionWindow.h"
#include "support/NativeBackends.h"

#include <QComboBox>
#include <QTimer>
#include <QTreeView>

namespace pxn::test {
namespace {

using StatusDisplayTest = ConnectionWindowTest;

TEST_F(StatusDisplayTest, TrafficAndOnlineTimePerLanguage)
{
    const struct
    {
        int language;
        const char* data;
        const char* status;
        const char* line;
    } cases[] = {
        {1, "已加速:2KB/2KB  在线时间:01:02:03", "连接成功", "连接线路：普通01"},
        {2, "Data:2KB/2KB  Time:01:02:03", "Connected", "Line:普通01"},
        {3, "已加速:2KB/2KB  在線時間:01:02:03", "連接成功", "連接線路：普通01"},
    };
    // counters stand still at 1500 and 2500 bytes: both show 2 KB (halves to even)
    SimRasScenario counters = script.defaults;
    // A kilobyte is 1000 bytes here: 1.5 rounds up to 2 and 2.5 down to 2, as halves go to the
    // even neighbour.
    counters.sentStart = 1500;
    counters.receivedStart = 2500;
    playByDefault(counters);
    for (const auto& c : cases) {
        // The Traditional texts depend on a mapping the system may lack, so that row is left out
        // where it does.
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        t.state.LanguageId = c.language;
        connectAndComeUp(QStringLiteral("普通01"));
        // Overwritten so that the status text checked below has to be written by the timer, not
        // left from the connecting.
        window->statuslabel->setText(QStringLiteral("something else"));
        // 3723000 ms are 1:02:03. The 1500 ms taken off have already passed in connectAndComeUp,
        // because the time counts from the start of the dial.
        advance(3723000 - 1500); // since the dial started
        status().rast12Timer();
        EXPECT_EQ(window->datalabel->text(), QString::fromUtf8(c.data));
        EXPECT_EQ(panel(1), QString::fromUtf8(c.data));
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->linelabel->text(), QString::fromUtf8(c.line));
        for (const QWidget* label :
             {static_cast<QWidget*>(window->datalabel), static_cast<QWidget*>(window->statuslabel),
              static_cast<QWidget*>(window->linelabel)})
            EXPECT_EQ(colourOf(label), QColor(Qt::red)) << label->objectName().toStdString();
        // Ends the connection so that the next language begins with a new dial.
        disconnector().btn_disconnClick();
    }
}

TEST_F(StatusDisplayTest, CountersAndTimeAsTheyGrow)
{
    SimRasScenario traffic = script.defaults;
    traffic.sentPerSecond = 3000;
    traffic.receivedPerSecond = 24500;
    // A 32-bit counter turns over at 4294967296, which is 7296 bytes further, or about two and a
    // half seconds at 3000 a second.
    traffic.sentStart = 4294960000u; // wraps after a few seconds
    playByDefault(traffic);
    connectAndComeUp(QStringLiteral("普通01"));

    // The time shown is 2.5 seconds since the dial, cut to 2, while the traffic has grown for one
    // second: 24500 bytes are 24.5 KB, shown as 24.
    advance(1000);
    status().rast12Timer();
    EXPECT_EQ(window->datalabel->text(),
              QStringLiteral("已加速:4294963KB/24KB  在线时间:00:00:02"));
    advance(4000);
    status().rast12Timer();
    // 4294960000 + 15000 wraps to 7704 bytes
    EXPECT_EQ(window->datalabel->text(), QStringLiteral("已加速:8KB/122KB  在线时间:00:00:06"));
}

TEST_F(StatusDisplayTest, OnlineTimeStartsAgainAfterADay)
{
    connectAndComeUp(QStringLiteral("普通01"));
    // Together with the 1500 ms of connecting this makes 25 hours, of which the display keeps one.
    advance(25LL * 3600 * 1000 - 1500);
    status().rast12Timer();
    EXPECT_TRUE(window->datalabel->text().endsWith(QStringLiteral("在线时间:01:00:00")))
        << window->datalabel->text().toStdString();
}

TEST_F(StatusDisplayTest, NothingChangesWhileTheLinkIsNotUp)
{
    SimRasScenario drops = script.defaults;
    drops.sentPerSecond = 1000;
    drops.dropAfterMs = 10000;
    playByDefault(drops);
    connectTo(QStringLiteral("普通01"));
    advance(500);
    status().rast12Timer(); // dialling
    EXPECT_TRUE(window->datalabel->text().isEmpty());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在建立连接"));

    advance(1000);
    // Lets the program notice that the link is up; before that the display stays empty.
    monitor().dialupstatusTimer();
    advance(4000);
    status().rast12Timer();
    const QString last = window->datalabel->text();
    // Counted from the dial: 500, 1000 and 4000 ms make 5.5 seconds, shown as 5.
    EXPECT_EQ(last, QStringLiteral("已加速:4KB/0KB  在线时间:00:00:05"));

    advance(10000); // dropped
    // A planted text, so that any write by the timer after the drop would show.
    window->statuslabel->setText(QStringLiteral("kept"));
    status().rast12Timer();
    EXPECT_EQ(window->datalabel->text(), last);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("kept"));

    // the drop watch leaves it too; the next dial clears it
    monitor().autodialstatusTimer();
    EXPECT_EQ(window->datalabel->text(), last);
    connectTo(QStringLiteral("普通01"));
    EXPECT_TRUE(window->datalabel->text().isEmpty()) << window->statuslabel->text().toStdString();
}

TEST_F(StatusDisplayTest, BatchRefreshSortsThenShowsThePool)
{
    QStringList calls;
    // Both handlers append to one list, which makes the order of the signals visible and not just
    // their number.
    QObject::connect(&status(), &StatusDisplay::sortLinesAscending, window.get(),
                     [&] { calls << QStringLiteral("sort"); });
    QObject::connect(&status(), &StatusDisplay::showpoolcount, window.get(),
                     [&] { calls << QStringLiteral("pool"); });
    window->Timer1->setInterval(2000);
    status().Timer1Timer();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("sort"), QStringLiteral("pool")}));
}

} // namespace
} // namespace pxn::test
