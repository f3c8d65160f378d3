/*
 * Drives the line list through the real window, with clicks, keys, menu actions and the area
 * selector, and checks what the user would notice: the rows, the line selector, the label, the
 * stored stars and the painted colours. SetUp loads a catalogue of three areas and shows the
 * window; most tests then call pick on AreaTxt2 to fill the list and act on the rows that result.
 * List, line selector and focused row are separate states that can drift apart, and many tests set
 * them to different values on purpose to see which one an action uses.
 */
#include "LinesWindowFixture.h"
#include "shell/LanguageTables.h"
#include "support/NativeBackends.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace pxn;
using namespace pxn::test;

namespace {

// Adds mouse helpers to the window fixture. They send their events to the viewports, because
// visualRect and the header's section positions are given in viewport coordinates.
class LineListViewTest : public LinesWindowTest
{
protected:
    void SetUp() override
    {
        LinesWindowTest::SetUp();
        useCatalogue(threeAreas());
        selectors().loadarealist(); // first area, first line
        // shown, so that the list is laid out for clicks and painting; the
        // first-show work is not part of these tests
        window->show();
        // Has to come before the wait below, which runs the event loop and could let the
        // first-show work start.
        window->mainshow->stop();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test clicks into a
        // list without a layout.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Clicks the middle of the name cell, not the star cell, so the star of the row stays as it
    // is.
    void clickRow(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect cell = window->vt1->visualRect(model().index(row, 0));
        QTest::mouseClick(window->vt1->viewport(), button, {}, cell.center());
    }

    void doubleClickRow(int row)
    {
        // what a double click delivers: press, double click, release
        const QPoint at = window->vt1->visualRect(model().index(row, 0)).center();
        // The point was taken before the first event, so all events hit the same spot even if the
        // press changes the list.
        QWidget* viewport = window->vt1->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }

    void clickHeader(int column)
    {
        QHeaderView* header = window->vt1->header();
        // sectionViewportPosition takes the logical column, so the click lands on the right header
        // even though the star column is shown first.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(LineListViewTest, PickingAnAreaFillsItsRowsInCatalogueOrder)
{
    // The text serves two checks: the fill must clear it, and it must not filter by it, since 大阪01
    // is listed although it does not contain 东京.
    window->linenametxt->setText(QStringLiteral("东京"));
    pick(window->AreaTxt2, 1);

    ASSERT_EQ(rowNames(), (QStringList{QStringLiteral("东京01"), QStringLiteral("东京02"),
                                       QStringLiteral("大阪01")}));
    const ps& tokyo2 = model().row(1);
    EXPECT_EQ(tokyo2.ip, QStringLiteral("10.0.2.2"));
    EXPECT_EQ(tokyo2.delay, QStringLiteral("NA"));
    EXPECT_EQ(tokyo2.onlinerate, QStringLiteral("47%"));
    EXPECT_EQ(tokyo2.l2tpstatus, QStringLiteral("不支持"));
    EXPECT_EQ(tokyo2.marknum, QStringLiteral("8"));
    EXPECT_EQ(model().row(0).l2tpstatus, QStringLiteral("支持"));
    // the header shows column 1 sorted, yet a fill does not sort
    EXPECT_EQ(window->vt1->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(items(window->IPAddrTxt), rowNames());
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0);
    EXPECT_TRUE(window->linenametxt->text().isEmpty());

    // a new fill forgets the results of the last one
    model().setDelay(0, QStringLiteral("12"));
    // Picking the area that is already chosen fills the list again, which is what throws the
    // result "12" away.
    pick(window->AreaTxt2, 1);
    EXPECT_EQ(model().row(0).delay, QStringLiteral("NA"));
}

TEST_F(LineListViewTest, TheL2tpColumnFollowsTheLanguageOfTheFill)
{
    // The language is chosen before the fill because the row stores the finished text: the same
    // two lines give 支持 and 不支持 in Chinese but "yes" and "-" here.
    applyLanguageChoice(t.context, 1, nullptr, window.get());
    pick(window->AreaTxt2, 1);
    EXPECT_EQ(model().row(0).l2tpstatus, QStringLiteral("yes"));
    EXPECT_EQ(model().row(1).l2tpstatus, QStringLiteral("-"));
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Delay(ms)"));
}

TEST_F(LineListViewTest, OddCatalogueLinesGiveRowsOnlyForRealRecords)
{
    // Holds a record before the first area, two comment lines, one of them indented, an empty
    // line, a name without a record, and a name that occurs three times if case is ignored.
    useCatalogue(QStringLiteral("early=") + enc("10.9.9.9") +
                 QStringLiteral(",1%,1,1\n; list of today\n[Asia]\n  ; HK 0=x,1,1,1\n\n") +
                 QStringLiteral("HK 1=") + enc("10.0.0.1") + QStringLiteral(",98%,1,1\n") +
                 QStringLiteral("HK 9=\n") + QStringLiteral("hk 1=") + enc("10.0.0.2") +
                 QStringLiteral(",50%,0,2\n") + QStringLiteral("HK 1=") + enc("10.0.0.3") +
                 QStringLiteral(",10%,0,3\n"));
    // The selectors are loaded again because SetUp filled them from the earlier catalogue.
    selectors().loadarealist();
    pick(window->AreaTxt2, 0);

    // The selector lists every name of the area, including "HK 9", which has no record and so gets
    // no row below. From here on selector positions and row numbers differ.
    EXPECT_EQ(items(window->IPAddrTxt),
              (QStringList{QStringLiteral("HK 1"), QStringLiteral("HK 9"), QStringLiteral("hk 1"),
                           QStringLiteral("HK 1")}));
    ASSERT_EQ(rowNames(), (QStringList{QStringLiteral("HK 1"), QStringLiteral("hk 1"),
                                       QStringLiteral("HK 1")}));
    // Records are looked up by name without regard to case, so all three rows get the address of
    // the first one.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model().row(row).ip, QStringLiteral("10.0.0.1")) << row; // the first record

    // a click on the second "HK 1" row selects the first entry of that name
    clickRow(2);
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0);
    // Row 1 is "hk 1", which stands at position 2 of the selector because "HK 9" comes before it.
    // Unlike the record lookup, this match respects case; otherwise it would stop at "HK 1" in
    // position 0.
    clickRow(1);
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 2);
}

// A click on an area title shows the rows of another area while both the line selector and the
// search text stay as they were.
TEST_F(LineListViewTest, AreaTitleFillsRowsButLeavesTheSelectorsAlone)
{
    window->linenametxt->setText(QStringLiteral("keep"));
    const int usa = 2;
    list().areatitleClick(usa);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("洛杉矶01"), QStringLiteral("纽约01")}));
    // Still the first line of the first area, which SetUp loaded.
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("香港01"));
    EXPECT_EQ(window->linenametxt->text(), QStringLiteral("keep"));
    EXPECT_EQ(list().areaBar().xz(), usa);
    EXPECT_TRUE(list().areaBar().titles().at(usa).highlighted);
    EXPECT_FALSE(list().areaBar().titles().at(3).highlighted);

    // a row whose line is not in the line selector selects nothing there
    clickRow(0);
    // The row 洛杉矶01 belongs to the title's area and the selector still holds the first one. The
    // selection is cleared rather than left on 香港01, and the label shows no name.
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), -1);
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点："));

    // filling from the area selector draws the title back in the regular look
    pick(window->AreaTxt2, 0);
    EXPECT_FALSE(list().areaBar().titles().at(usa).highlighted);
}

// While a batch test runs, each way to fill the list must show one message and change nothing
// else.
TEST_F(LineListViewTest, EveryFillWaitsForTheBatchTest)
{
    pick(window->AreaTxt2, 1);
    focusRow(1);
    window->linenametxt->setText(QStringLiteral("东京"));
    // Set only after the pick above, since that fill would be refused as well.
    t.state.BatchTestRunning = true;

    struct Case
    {
        const char* fill;
        std::function<void()> run;
    };
    // The four ways a user can start a fill. The lambdas capture by reference and run inside the
    // loop below, while the fixture is alive.
    const Case cases[] = {
        {"area selector",
         [&] {
             pick(window->AreaTxt2, 2);
         }},
        {"area title",
         [&] {
             list().areatitleClick(0);
         }},
        {"search button",
         [&] {
             window->linenamesearch->click();
         }},
        {"Enter in the search text",
         [&] {
             QTest::keyClick(window->linenametxt, Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        // Cleared for each case, so the count of one belongs to this action alone.
        t.messageBoxes.shown.clear();
        c.run();
        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        const MessageRequest& box = t.messageBoxes.shown.at(0);
        EXPECT_EQ(box.caption, t.context.applicationTitle);
        EXPECT_EQ(box.text, QStringLiteral("请先关闭测速"));
        EXPECT_EQ(box.icon, MessageIcon::Information);
        // Three rows, the first name, the current row and the search text are all as set up before
        // the loop. A fill from area 0 or 2 would show two rows.
        EXPECT_EQ(rowNames().size(), 3);
        EXPECT_EQ(model().row(0).name, QStringLiteral("东京01"));
        EXPECT_EQ(window->vt1->currentIndex().row(), 1);
        EXPECT_EQ(items(window->IPAddrTxt).first(), QStringLiteral("东京01"));
        EXPECT_EQ(window->linenametxt->text(), QStringLiteral("东京"));
        // Area 1 was picked before the loop, yet the value is still 0. The search test below finds
        // 1 there after a search, so a refused search must not store it.
        EXPECT_EQ(t.state.SavedAreaIndex, 0);
    }
    // Return in the search text must not start a connection either.
    EXPECT_EQ(connects, 0);
}

// The search is case-sensitive, matches anywhere in the name and only filters the rows; the line
// selector keeps all lines of the area.
TEST_F(LineListViewTest, SearchKeepsLinesWhoseNameContainsTheText)
{
    // The area Other comes first so that Asia has index 1, which makes a stored index of 1 differ
    // from a default of 0.
    useCatalogue(QStringLiteral("[Other]\nx=a,1%,1,1\n[Asia]\nhk 2=") + enc("10.0.0.2") +
                 QStringLiteral(",1%,1,1\nHK 1=") + enc("10.0.0.1") +
                 QStringLiteral(",2%,1,1\nTokyo HK=") + enc("10.0.0.3") +
                 QStringLiteral(",3%,1,1\nSG=") + enc("10.0.0.4") + QStringLiteral(",4%,1,1\n"));
    selectors().loadarealist();
    const QStringList all{QStringLiteral("hk 2"), QStringLiteral("HK 1"),
                          QStringLiteral("Tokyo HK"), QStringLiteral("SG")};
    struct Case
    {
        const char16_t* text;
        QStringList rows;
        const char16_t* selected;
    };
    // "HK" finds "HK 1" and "Tokyo HK" but not "hk 2". An empty text keeps every line. When
    // nothing matches, the selector stays on "hk 2", the line the pick had chosen.
    const Case cases[] = {
        {u"HK", {QStringLiteral("HK 1"), QStringLiteral("Tokyo HK")}, u"HK 1"},
        {u"hk", {QStringLiteral("hk 2")}, u"hk 2"},
        {u"", all, u"hk 2"},
        {u"nowhere", {}, u"hk 2"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // The order matters: a pick clears the search text, so the text can only be set after it.
        pick(window->AreaTxt2, 1);
        // Emptied before each search, so a valid index afterwards can only come from this run.
        t.state.PreviousLineNode = QPersistentModelIndex();
        window->linenametxt->setText(text);
        QTest::keyClick(window->linenametxt, Qt::Key_Enter);

        EXPECT_EQ(rowNames(), c.rows);
        EXPECT_EQ(items(window->IPAddrTxt), all);
        EXPECT_EQ(window->IPAddrTxt->currentText(), QString::fromUtf16(c.selected));
        EXPECT_EQ(window->linenametxt->text(), text);
        EXPECT_EQ(window->AreaTxt2->currentIndex(), 1);
        EXPECT_EQ(t.state.SavedAreaIndex, 1);
        EXPECT_EQ(list().areaBar().titles().last().caption, QStringLiteral("Asia"));
        // A search with results remembers its first row. One without results has no row to
        // remember and leaves the index invalid.
        if (c.rows.isEmpty()) {
            EXPECT_FALSE(t.state.PreviousLineNode.isValid());
        } else {
            EXPECT_EQ(t.state.PreviousLineNode, model().index(0, 0));
        }
    }
    EXPECT_EQ(connects, 0); // Enter in the search text does not connect
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

// A left click moves the focus, selects the line and updates the label in one go.
TEST_F(LineListViewTest, ClickingARowSelectsItsLine)
{
    pick(window->AreaTxt2, 1);
    clickRow(2);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("大阪01"));
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点：大阪01"));
    EXPECT_EQ(list().focusedRow().row(), 2);
    EXPECT_EQ(model().focusedRow(), 2);

    // The language changes between the clicks, so the next label has to be written with the new
    // prefix.
    applyLanguageChoice(t.context, 1, nullptr, window.get());
    doubleClickRow(1);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("东京02"));
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("Line:东京02"));
    EXPECT_EQ(connects, 0); // a double click does not connect

    // a click on the context menu button does not choose the line
    clickRow(0, Qt::RightButton);
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("东京02"));
    EXPECT_EQ(list().focusedRow().row(), 1);
}

TEST_F(LineListViewTest, AClickWithoutAFocusedRowSelectsTheFirstLine)
{
    pick(window->AreaTxt2, 1);
    // Index 2 makes the jump to 0 visible, and the text set below shows whether the label was
    // written at all.
    window->IPAddrTxt->setCurrentIndex(2);
    window->linelabel->setText(QStringLiteral("before"));
    // Five pixels above the lower edge. Three rows of 20 pixels end well above that point, so the
    // click meets no row.
    const QPoint belowTheRows(20, window->vt1->viewport()->height() - 5);
    QTest::mouseClick(window->vt1->viewport(), Qt::LeftButton, {}, belowTheRows);
    EXPECT_FALSE(list().focusedRow().isValid());
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0);
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("before"));
}

// Return and the keypad's Enter are different keys in Qt and must each connect exactly once per
// press, while moving with the arrow key must not connect.
TEST_F(LineListViewTest, EnterInTheListConnectsOnce)
{
    pick(window->AreaTxt2, 1);
    focusRow(0);
    QTest::keyClick(window->vt1, Qt::Key_Return);
    EXPECT_EQ(connects, 1);
    QTest::keyClick(window->vt1, Qt::Key_Enter);
    EXPECT_EQ(connects, 2);
    QTest::keyClick(window->vt1, Qt::Key_Down);
    EXPECT_EQ(connects, 2);
}

TEST_F(LineListViewTest, CopyTakesTheSelectedLineNotTheRowUnderTheMouse)
{
    pick(window->AreaTxt2, 1);
    clickRow(1);
    // The focused row is now 东京02 and the line selector holds 大阪01, so the copied text tells which
    // of the two was used.
    window->IPAddrTxt->setCurrentIndex(2);
    // Replaces what an earlier test may have left in the clipboard; otherwise a copy that does
    // nothing could pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    window->findChild<QAction*>(QStringLiteral("N19"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("大阪01"));
}

// Stars can be set in two ways, by a click on the star cell and through the line menu, and both
// must update the rows and the stored list together.
TEST_F(LineListViewTest, TheStarCellAndTheLineMenuMarkFavouritesAndStoreThem)
{
    pick(window->AreaTxt2, 1); // 东京01, 东京02, 大阪01
    QHeaderView* header = window->vt1->header();
    // logicalIndex(0) asks which column is drawn at the far left. The star column has been moved
    // there, while its number in the model stays the same.
    EXPECT_EQ(header->logicalIndex(0), int(LineListModel::Favourite));
    EXPECT_EQ(model().headerData(LineListModel::Favourite, Qt::Horizontal).toString(),
              QStringLiteral("★"));
    EXPECT_EQ(model().headerData(LineListModel::Favourite, Qt::Horizontal, Qt::ToolTipRole),
              QStringLiteral("点击星号收藏线路"));
    // One character per row from top to bottom, so "☆★☆" means that only the second row is
    // starred.
    const auto stars = [this] {
        QString out;
        for (int row = 0; row < model().rowCount(); ++row)
            out += model().data(model().index(row, LineListModel::Favourite)).toString();
        return out;
    };
    // Gives no value until a star has been stored for the first time. After that it is one text
    // with the names separated by line breaks.
    const auto stored = [this] {
        return t.registry.readText(RegistryHive::CurrentUser, QStringLiteral("Software\\dezaduv"),
                                   QStringLiteral("favouritelines"));
    };
    EXPECT_EQ(stars(), QStringLiteral("☆☆☆"));
    EXPECT_FALSE(stored().has_value());

    // a click on the star turns it, and chooses the row's line as any click does
    const auto clickStar = [this](int row) {
        const QRect cell = window->vt1->visualRect(model().index(row, LineListModel::Favourite));
        QTest::mouseClick(window->vt1->viewport(), Qt::LeftButton, {}, cell.center());
    };
    clickStar(1);
    EXPECT_EQ(stars(), QStringLiteral("☆★☆"));
    EXPECT_EQ(stored(), QStringLiteral("东京02"));
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("东京02"));
    // a click elsewhere in the row leaves the star alone
    clickRow(1);
    EXPECT_EQ(stars(), QStringLiteral("☆★☆"));

    // the line menu's entry acts on the row under the mouse and shows its star
    auto* menu = window->findChild<QMenu*>(QStringLiteral("linemenu"));
    auto* star = window->findChild<QAction*>(QStringLiteral("N20"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(star, nullptr);
    // Sends only the context menu event and no mouse press, and waits for the menu to open. The
    // menu is hidden again before the action is triggered, so the action must still know its row
    // after the menu has closed.
    const auto openMenuOn = [&](int row) {
        QWidget* viewport = window->vt1->viewport();
        const QPoint at = window->vt1->visualRect(model().index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
        menu->hide();
    };
    // The focus is on row 1 and the menu opens on row 2, so an entry that used the focused row
    // would turn the wrong star.
    openMenuOn(2);
    EXPECT_TRUE(star->isEnabled());
    EXPECT_FALSE(star->isChecked());
    star->trigger();
    EXPECT_EQ(stars(), QStringLiteral("☆★★"));
    EXPECT_EQ(stored(), QStringLiteral("东京02\n大阪01"));
    openMenuOn(1);
    EXPECT_TRUE(star->isChecked());
    // The entry works as a switch: row 1 was starred, so triggering it takes the star away and
    // removes the name from the stored text.
    star->trigger();
    EXPECT_EQ(stars(), QStringLiteral("☆☆★"));
    EXPECT_EQ(stored(), QStringLiteral("大阪01"));
    // the right button did not move the focused row
    EXPECT_EQ(list().focusedRow().row(), 1);

    // stars go by line name: a new fill shows them again
    pick(window->AreaTxt2, 0);
    // Neither of the two lines in the first area was starred, so the stars of area 1 must not
    // appear at the same row numbers.
    EXPECT_EQ(stars(), QStringLiteral("☆☆"));
    pick(window->AreaTxt2, 1);
    EXPECT_EQ(stars(), QStringLiteral("☆☆★"));

    // the entry and the column's tip follow the language
    applyLanguageChoice(t.context, 1, nullptr, window.get());
    EXPECT_EQ(star->text(), QStringLiteral("Favourite line"));
    EXPECT_EQ(model().headerData(LineListModel::Favourite, Qt::Horizontal, Qt::ToolTipRole),
              QStringLiteral("Click the star to mark a favourite line"));
    applyLanguageChoice(t.context, 2, nullptr, window.get());
    // The traditional text is only checked where the system can map the characters; elsewhere this
    // part is left out.
    if (test::systemMapsTraditional()) {
        EXPECT_EQ(star->text(), QStringLiteral("收藏線路"));
    }
}

// A header click always turns the last direction round, even when it goes to another column,
// instead of starting each column in ascending order.
TEST_F(LineListViewTest, HeaderClicksTurnTheDirectionEveryTime)
{
    pick(window->AreaTxt2, 1);
    QSignalSpy sorted(&list(), &LineListView::headerSorted);
    struct Step
    {
        int column;
        Qt::SortOrder direction;
        QStringList rows;
    };
    const QStringList byName{QStringLiteral("东京01"), QStringLiteral("东京02"),
                             QStringLiteral("大阪01")};
    const QStringList byNameDown{QStringLiteral("大阪01"), QStringLiteral("东京02"),
                                 QStringLiteral("东京01")};
    // The last step depends on the one before it: 大阪01 and 东京01 both have 支持 and tie, so they keep
    // the order of the rate sort, with 大阪01 ahead.
    const Step steps[] = {
        {0, Qt::DescendingOrder, byNameDown}, // 东 U+4E1C < 大 U+5927
        {0, Qt::AscendingOrder, byName},
        {2, Qt::DescendingOrder, {byName[2], byName[1], byName[0]}}, // 55% 47% 20%
        {3, Qt::AscendingOrder, {byName[1], byName[2], byName[0]}}, // 不支持 < 支持 (kept order)
    };
    int clicks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(clicks);
        clickHeader(s.column);
        ++clicks;
        EXPECT_EQ(window->vt1->header()->sortIndicatorSection(), s.column);
        EXPECT_EQ(window->vt1->header()->sortIndicatorOrder(), s.direction);
        EXPECT_EQ(list().sortColumn(), s.column);
        EXPECT_EQ(list().sortDirection(), s.direction);
        EXPECT_EQ(rowNames(), s.rows);
        // One signal for each click; a second one would mean that a click had sorted twice.
        EXPECT_EQ(sorted.count(), clicks);
    }
}

// Setting the sort state only moves the header mark. The rows stay where they are until sortRows
// is called.
TEST_F(LineListViewTest, BatchSortsUseTheHeaderStateAndKeepTheFocusedRow)
{
    pick(window->AreaTxt2, 1);
    model().setDelay(0, QStringLiteral("300"));
    model().setDelay(1, QStringLiteral("禁ping"), true);
    model().setDelay(2, QStringLiteral("80"));
    clickRow(0);
    list().setSortState(1, Qt::AscendingOrder);
    EXPECT_EQ(rowNames().first(), QStringLiteral("东京01")); // no sort yet
    list().sortRows();
    // Ascending by delay gives 80, 300 and then the failure text, so the focused row with 300
    // moves from 0 to 1.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("大阪01"), QStringLiteral("东京01"),
                                       QStringLiteral("东京02")}));
    EXPECT_EQ(list().focusedRow().row(), 1);
    EXPECT_EQ(model().row(list().focusedRow().row()).name, QStringLiteral("东京01"));
    EXPECT_EQ(model().focusedRow(), 1);
}

// The colour a row is painted in, away from its text.
QColor paintedColour(QTreeView* view, int row)
{
    // Takes a pixel three from the right edge of column 3, halfway down the row. The cell position
    // is used directly as an image position, which holds when one logical pixel is one image
    // pixel.
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(view->model()->index(row, 3));
    return image.pixelColor(cell.right() - 3, cell.center().y());
}

TEST_F(LineListViewTest, RowsArePaintedByLatencyAndFocus)
{
    pick(window->AreaTxt2, 1);
    model().setDelay(0, QStringLiteral("80"));
    model().setDelay(2, QStringLiteral("超时"));
    QTreeView* vt1 = window->vt1;
    // The sampled pixel of column 3 has to lie inside the viewport, so the size of the view
    // matters to paintedColour.
    vt1->resize(380, 286);
    const QColor base = vt1->palette().color(QPalette::Base);

    EXPECT_EQ(paintedColour(vt1, 0), QColor(170, 255, 155));
    // Row 1 still has "NA" and is not focused, so the plain base colour of the view shows.
    EXPECT_EQ(paintedColour(vt1, 1), base);
    EXPECT_EQ(paintedColour(vt1, 2), QColor(164, 162, 165));

    // focused without being selected: the focus colour shows as it is
    vt1->selectionModel()->setCurrentIndex(model().index(1, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(paintedColour(vt1, 1), QColor(100, 200, 255));
    // selected: the blend lies over it
    vt1->selectionModel()->select(model().index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QColor selected = paintedColour(vt1, 1);
    EXPECT_NE(selected, QColor(100, 200, 255));
    // The focus colour has a red value of 100, so a lower one shows that the selection was blended
    // over it. The exact result is left open.
    EXPECT_LT(selected.red(), 100);
    EXPECT_EQ(vt1->visualRect(model().index(1, 0)).height(), 20);
}

} // namespace
