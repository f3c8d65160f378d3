// The automatic and the one-key line change on the simulated dialer: the walk
// over the list in its display order, the hot key with its lock-out, the
// browser-data option, and the deadline of a dial that a change started.
#include "supervision/LineChanger.h"

#include "shell/LineCatalogue.h"
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "platform/memory/MemoryBrowserData.h"
#include "platform/memory/MemoryHotKey.h"
#include "shell/Decoders.h"
#include "supervision/HotKeyRegistration.h"
#include "support/ConnectionWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <limits>

namespace pxn::test {
namespace {

// Own-account lines, so no dial asks the back end.
const char* const kLines[][2] = {
    {"A线", "127.0.0.51"}, {"B线", "127.0.0.52"}, {"C线", "127.0.0.53"}};

class LineChangerTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString catalogue = QLatin1Char('[') + kTestArea + QStringLiteral("]\n");
        for (const auto& line : kLines)
            catalogue += QString::fromUtf8(line[0]) + QLatin1Char('=') +
                         EncodeShuffled(QString::fromLatin1(line[1]), t.settings.decoder) +
                         QStringLiteral(",30%,1,1\n");
        t.state.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(catalogue));
        t.state.AutoChangeEnabled = QStringLiteral("2");
        t.state.AutoChangeSeconds = QStringLiteral("30");
    }

    LineChanger& changer() { return window->lineChanger(); }

    // Lets the dial the change started come up.
    void comeUp()
    {
        advance(script.defaults.dialMs);
        monitor().dialupstatusTimer();
    }

    QString focusedName() const
    {
        const QModelIndex current = window->vt1->currentIndex();
        return current.isValid() ? window->lineList()->model().row(current.row()).name : QString();
    }

    MemoryHotKey& hotKey() { return t.hotKey; }
    quint16 hotKeyId() const { return quint16(t.state.HotKeyId); }
};

TEST_F(LineChangerTest, AutomaticChangeWalksTheListInDisplayOrderAndWrapsAround)
{
    connectAndComeUp(QStringLiteral("A线"));
    ASSERT_TRUE(window->autochangeline->isActive());
    EXPECT_EQ(window->autochangeline->interval(), 40000);

    const struct
    {
        const char* line;
        const char* address;
    } walk[] = {{"B线", "127.0.0.52"}, {"C线", "127.0.0.53"}, {"A线", "127.0.0.51"}};
    for (const auto& step : walk) {
        const int dials = int(t.ras.dialLog().size());
        changer().autochangelineTimer();
        EXPECT_EQ(t.ras.dialLog().size(), dials + 1) << step.line;
        EXPECT_EQ(t.state.ServerAddress, QLatin1String(step.address));
        EXPECT_EQ(window->IPAddrTxt->currentText(), QString::fromUtf8(step.line));
        EXPECT_EQ(focusedName(), QString::fromUtf8(step.line));
        EXPECT_EQ(t.state.CurrentLineNode, QPersistentModelIndex(window->vt1->currentIndex()));
        // the change hung up first: one connection, the new one
        comeUp();
        EXPECT_TRUE(t.state.Connected);
        EXPECT_EQ(activeConnections().size(), 1);
        // line changes neither stop nor re-arm the timer
        EXPECT_TRUE(window->autochangeline->isActive());
    }

    // switched off in the settings: the ticks do nothing
    t.state.AutoChangeEnabled = QStringLiteral("1");
    const int dials = int(t.ras.dialLog().size());
    changer().autochangelineTimer();
    EXPECT_EQ(t.ras.dialLog().size(), dials);
    EXPECT_TRUE(t.state.Connected);

    // the user's disconnect stops it
    window->btn_disconn->click();
    EXPECT_FALSE(window->autochangeline->isActive());
}

TEST_F(LineChangerTest, IntervalsBeyondATimersReachAreCutToItsLongest)
{
    // 2147474 s overflows a 32-bit product into a negative one, 9999999 s wraps to 16 days
    for (const char* seconds : {"2147474", "9999999"}) {
        SCOPED_TRACE(seconds);
        t.state.AutoChangeSeconds = QString::fromLatin1(seconds);
        connectAndComeUp(QStringLiteral("A线"));
        EXPECT_EQ(window->autochangeline->interval(), std::numeric_limits<int>::max());
        EXPECT_TRUE(window->autochangeline->isActive());
        // the restart after a failed dial sets the interval again
        monitor().restartLineChange();
        EXPECT_EQ(window->autochangeline->interval(), std::numeric_limits<int>::max());
        comeUp();
        window->btn_disconn->click();
    }
}

TEST_F(LineChangerTest, TheOrderIsTheListsPresentOrderAfterASort)
{
    connectAndComeUp(QStringLiteral("A线"));
    // descending by name: C, B, A; the current line A is now the last
    window->lineList()->model().sort(LineListModel::Name, Qt::DescendingOrder);
    changer().autochangelineTimer();
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("C线"));
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.53"));
}

// The favourites switch: both changes walk only the starred rows, in the
// list's present order; no starred row in the list means every row.
TEST_F(LineChangerTest, FavouritesOnlyWalksTheStarredLinesInDisplayOrder)
{
    const struct Case
    {
        const char* what;
        bool only;           // the favourites switch
        const char* starred; // lines by letter: "A C" is A线 and C线
        bool descending;     // the list sorted by name, descending: C, B, A
        const char* from;
        const char* walk; // the lines the next changes dial
    } cases[] = {
        {"switch off: stars are ignored", false, "C", false, "A", "B C A"},
        {"no stars: every line", true, "", false, "A", "B C A"},
        {"stars of other areas only: every line", true, "X", false, "B", "C A"},
        {"two stars", true, "A C", false, "A", "C A C"},
        {"the current line not starred", true, "A C", false, "B", "C A"},
        {"one star: it is dialled again and again", true, "B", false, "A", "B B"},
        {"display order, not catalogue order", true, "A B", true, "C", "B A B"},
    };
    const auto lineNames = [](const char* letters) {
        QStringList names;
        for (const QString& letter : QString::fromLatin1(letters).split(u' ', Qt::SkipEmptyParts))
            names << letter + QStringLiteral("线");
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.state.FavouritesOnly = c.only ? QStringLiteral("2") : QStringLiteral("1");
        connectAndComeUp(lineNames(c.from).constFirst());
        LineListModel& lines = window->lineList()->model();
        const QStringList starred = lineNames(c.starred);
        lines.setFavourites(QSet<QString>(starred.cbegin(), starred.cend()));
        if (c.descending)
            lines.sort(LineListModel::Name, Qt::DescendingOrder);
        const QStringList walk = lineNames(c.walk);
        QStringList dialled;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            changer().autochangelineTimer();
            dialled.append(window->IPAddrTxt->currentText());
            EXPECT_EQ(focusedName(), dialled.last());
            comeUp();
            EXPECT_TRUE(t.state.Connected);
        }
        EXPECT_EQ(dialled, walk);
        window->btn_disconn->click();
    }

    // the hot key's change keeps to the stars as well, from the focused row
    t.state.FavouritesOnly = QStringLiteral("2");
    t.state.AutoChangeEnabled = QStringLiteral("1");
    t.state.HotKeyEnabled = QStringLiteral("2");
    SetHotKeyClick(t.context, VirtualKey::F6);
    connectAndComeUp(QStringLiteral("A线"));
    LineListModel& lines = window->lineList()->model();
    lines.setFavourites({QStringLiteral("A线")});
    window->vt1->setCurrentIndex(lines.index(lines.rowOfName(QStringLiteral("B线")), 0));
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("A线"));
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.51"));
}

TEST_F(LineChangerTest, OneLineRedialsItAndAnEmptyListDialsNothing)
{
    t.state.LineCatalogue = std::make_shared<LineCatalogue>(
        LineCatalogue::parse(QLatin1Char('[') + kTestArea + QStringLiteral("]\nA线=") +
                             EncodeShuffled(QStringLiteral("127.0.0.51"), t.settings.decoder) +
                             QStringLiteral(",30%,1,1\n")));
    connectAndComeUp(QStringLiteral("A线"));
    const int dials = int(t.ras.dialLog().size());
    changer().autochangelineTimer();
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.51"));

    window->lineList()->model().clear();
    changer().autochangelineTimer();
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
}

TEST_F(LineChangerTest, BrowserDataIsClearedOnlyWithTheOption)
{
    connectAndComeUp(QStringLiteral("A线"));
    t.state.AutoChangeCleanCache = QStringLiteral("1");
    changer().autochangelineTimer();
    EXPECT_TRUE(t.browserData.calls().isEmpty());
    comeUp();

    t.state.AutoChangeCleanCache = QStringLiteral("2");
    changer().autochangelineTimer();
    EXPECT_EQ(t.browserData.calls(),
              (QStringList{QStringLiteral("endBrowserSession"), QStringLiteral("deleteCookies"),
                           QStringLiteral("deleteCache")}));
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.53"));
    comeUp();

    // a running browser's profile left alone is no failure: the change goes on
    t.browserData.setResult(QStringLiteral("deleteCache"), BrowserDataResult::SkippedRunning,
                            QStringLiteral("firefox runs"));
    changer().autochangelineTimer();
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.51"));
    comeUp();

    // a call refused outright: the change goes on without the clearing
    t.browserData.setResult(QStringLiteral("deleteCookies"), BrowserDataResult::Refused,
                            QStringLiteral("another user"));
    const int dials = int(t.ras.dialLog().size());
    changer().autochangelineTimer();
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.52"));
}

TEST_F(LineChangerTest, HotKeyChangesFromTheFocusedRowThenLocksOut)
{
    t.state.AutoChangeEnabled = QStringLiteral("1");
    t.state.HotKeyEnabled = QStringLiteral("2");
    t.state.HotKeyCleanCache = QStringLiteral("2");
    SetHotKeyClick(t.context, VirtualKey::F6);
    ASSERT_EQ(hotKey().keys().size(), 1);
    connectAndComeUp(QStringLiteral("A线"));
    EXPECT_FALSE(window->autochangeline->isActive());

    // the user focused C meanwhile: the change goes on from there, to A
    window->vt1->setCurrentIndex(window->lineList()->model().index(2, 0));
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.browserData.calls().size(), 3);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("A线"));
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.51"));
    EXPECT_TRUE(window->onechangetime->isActive());
    comeUp();

    // again within the lock-out: a warning, nothing changes
    const int dials = int(t.ras.dialLog().size());
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    EXPECT_EQ(t.messageBoxes.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(t.messageBoxes.shown[0].text,
              QStringLiteral("你更换IP太频繁了，别累坏了，请稍等一下即可"));
    EXPECT_EQ(t.ras.dialLog().size(), dials);
    EXPECT_TRUE(t.state.Connected);

    // the lock-out's tick waits 12 s more, then lets changes through again
    const qint64 waitedBefore = t.clock.waitedMs();
    changer().onechangetimeTimer();
    EXPECT_EQ(t.clock.waitedMs() - waitedBefore, 12000);
    EXPECT_FALSE(window->onechangetime->isActive());
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("B线"));
}

TEST_F(LineChangerTest, PressesWhileAChangeRunsAreIgnored)
{
    t.state.HotKeyEnabled = QStringLiteral("2");
    SetHotKeyClick(t.context, VirtualKey::F6);
    connectAndComeUp(QStringLiteral("A线"));
    const int dials = int(t.ras.dialLog().size());
    // the key held down: its repeats reach the window in the change's waits
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(
            &hotKey(), [this] { hotKey().press(hotKeyId()); }, Qt::QueuedConnection);
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("B线"));
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
    EXPECT_TRUE(window->onechangetime->isActive());

    // an automatic tick in the waits of a change does not start another
    comeUp();
    t.state.AutoChangeEnabled = QStringLiteral("2");
    window->onechangetime->stop();
    QMetaObject::invokeMethod(
        &changer(), [this] { changer().autochangelineTimer(); }, Qt::QueuedConnection);
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.ras.dialLog().size(), dials + 2);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("C线"));

    // once the lock-out is over, a press changes again, with the warning in between
    comeUp();
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    window->onechangetime->stop();
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.ras.dialLog().size(), dials + 3);
}

// Without a focused row the hot key goes on from the connected line: connected
// through the selector alone, or with the focus gone since the connect.
TEST_F(LineChangerTest, HotKeyWithoutAFocusedRowGoesOnFromTheConnectedLine)
{
    t.state.HotKeyEnabled = QStringLiteral("2");
    SetHotKeyClick(t.context, VirtualKey::F6);
    const struct
    {
        const char* connected;
        bool rowFocusedAtConnect;
        const char* next;
        const char* address;
    } cases[] = {{"A线", false, "B线", "127.0.0.52"},
                 {"B线", false, "C线", "127.0.0.53"},
                 {"A线", true, "B线", "127.0.0.52"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connected) + (c.rowFocusedAtConnect ? " focused" : ""));
        chooseLine(QString::fromUtf8(c.connected));
        if (!c.rowFocusedAtConnect)
            window->vt1->setCurrentIndex({});
        window->btn_conn->click();
        comeUp();
        ASSERT_TRUE(t.state.Connected);
        window->vt1->setCurrentIndex({});
        window->onechangetime->stop();
        ASSERT_TRUE(hotKey().press(hotKeyId()));
        EXPECT_EQ(window->IPAddrTxt->currentText(), QString::fromUtf8(c.next));
        EXPECT_EQ(t.state.ServerAddress, QLatin1String(c.address));
        comeUp();
        window->btn_disconn->click();
    }
}

TEST_F(LineChangerTest, HotKeyOffChangesNothingButStillLocksOut)
{
    t.state.HotKeyEnabled = QStringLiteral("1");
    SetHotKeyClick(t.context, VirtualKey::F9);
    connectAndComeUp(QStringLiteral("A线"));
    const int dials = int(t.ras.dialLog().size());
    ASSERT_TRUE(hotKey().press(hotKeyId()));
    EXPECT_EQ(t.ras.dialLog().size(), dials);
    EXPECT_TRUE(t.state.Connected);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("A线"));
    EXPECT_TRUE(window->onechangetime->isActive());
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

// The log lines of the supervision while the object lives.
class SupervisionLog
{
public:
    SupervisionLog()
    {
        s_lines = &lines;
        s_previous = qInstallMessageHandler(&take);
        QLoggingCategory::setFilterRules(QStringLiteral("pxn.supervision.info=true"));
    }
    ~SupervisionLog()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_lines && context.category && qstrcmp(context.category, "pxn.supervision") == 0)
            s_lines->append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// Run as root for another user, the clearing is refused for good: each change
// goes on without it, and says so once.
TEST_F(LineChangerTest, ClearingThatCanNeverWorkIsSkippedAndTheChangeGoesOn)
{
    t.browserData.setUnavailable(QStringLiteral("the program runs as root for user 1000"));
    t.state.AutoChangeCleanCache = QStringLiteral("2");
    connectAndComeUp(QStringLiteral("A线"));
    SupervisionLog log;
    // what the status line shows at each wait of the change
    QStringList shown;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { shown.append(window->statuslabel->text()); });
    sampler.start();

    const char* const walk[] = {"127.0.0.52", "127.0.0.53"};
    for (const char* address : walk) {
        const int dials = int(t.ras.dialLog().size());
        changer().autochangelineTimer();
        EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
        EXPECT_EQ(t.state.ServerAddress, QLatin1String(address));
        comeUp();
        EXPECT_TRUE(t.state.Connected);
    }
    EXPECT_TRUE(t.browserData.calls().isEmpty());
    const QString said =
        QStringLiteral("无法清理缓存和cookies，已跳过清理：the program runs as root for user 1000");
    QStringList changes; // each text once for as long as it stood
    for (const QString& text : std::as_const(shown))
        if (changes.isEmpty() || changes.last() != text)
            changes.append(text);
    EXPECT_EQ(changes.count(said), 1) << changes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log.lines.filter(QStringLiteral("not cleared")).size(), 1);

    // the hot key's change goes on as well, and its lock-out starts
    t.state.HotKeyEnabled = QStringLiteral("2");
    t.state.HotKeyCleanCache = QStringLiteral("2");
    const int dials = int(t.ras.dialLog().size());
    window->findChild<QAction*>(QStringLiteral("onechangeline"))->trigger();
    EXPECT_EQ(t.ras.dialLog().size(), dials + 1);
    EXPECT_TRUE(window->onechangetime->isActive());
}

TEST_F(LineChangerTest, ADialStartedByTheRestartStillHasItsDeadline)
{
    // B never answers: only the deadline can end that dial
    SimRasScenario silent = script.defaults;
    silent.stall = true;
    playFor(QStringLiteral("127.0.0.52"), silent);
    connectAndComeUp(QStringLiteral("A线"));

    changer().autochangelineTimer(); // to B
    ASSERT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.52"));
    ASSERT_TRUE(window->dialupcheck->isActive());
    advance(14000);
    monitor().dialupcheckTimer(); // gives up on B, the restart dials C at once
    EXPECT_EQ(t.state.ServerAddress, QStringLiteral("127.0.0.53"));
    EXPECT_TRUE(window->dialupcheck->isActive()) << "the dial to C has no deadline";
    EXPECT_TRUE(window->autochangeline->isActive());
    comeUp();
    EXPECT_TRUE(t.state.Connected);
}

} // namespace
} // namespace pxn::test
