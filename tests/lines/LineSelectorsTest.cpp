/*
 * Checks the area and line selectors of the main window: how they are filled from the catalogue,
 * restored from the remembered indexes, saved at close and kept in step with the area bar and the
 * rows. FormShow followed by mainshowTimer is the path of the first show, which also fills the
 * rows, while loadarealist alone touches only the selectors and the bar. The names below repeat
 * those of threeAreas in the fixture, so both must change together.
 */
#include "LinesWindowFixture.h"
#include "lines/AreaBar.h"

#include <QMenu>

using namespace pxn;
using namespace pxn::test;

namespace {

const QStringList kAreas{QStringLiteral("香港"), QStringLiteral("日本"), QStringLiteral("美国")};
const QStringList kJapan{QStringLiteral("东京01"), QStringLiteral("东京02"),
                         QStringLiteral("大阪01")};
const QStringList kUsa{QStringLiteral("洛杉矶01"), QStringLiteral("纽约01")};
const QStringList kHongKong{QStringLiteral("香港01"), QStringLiteral("香港02")};

class LineSelectorsTest : public LinesWindowTest
{
protected:
    void SetUp() override
    {
        LinesWindowTest::SetUp();
        useCatalogue(threeAreas());
    }

    QStringList titles()
    {
        QStringList out;
        for (const AreaBar::Title& title : list().areaBar().titles())
            out << title.caption;
        return out;
    }
};

// One state of the registry and the selectors it leads to. Where the restore fails, the expected
// indexes and lines describe how far it got, because steps already done are not undone.
struct RestoreCase
{
    const char* title;
    std::optional<QString> area; // AREACombobox2, absent when empty
    std::optional<QString> line; // IPCombobox2
    int areaIndex;
    QStringList lines;
    int lineIndex;
    bool fails;
};

TEST_F(LineSelectorsTest, LoadarealistRestoresTheRememberedSelection)
{
    const RestoreCase cases[] = {
        {"third area, second line", QStringLiteral("2"), QStringLiteral("1"), 2, kUsa, 1, false},
        {"no values", std::nullopt, std::nullopt, 0, kHongKong, 0, false},
        {"minus one", QStringLiteral("-1"), QStringLiteral("-1"), 0, kHongKong, 0, false},
        {"empty texts", QString(), QString(), 0, kHongKong, 0, false},
        {"line beyond the area", QStringLiteral("1"), QStringLiteral("3"), 1, kJapan, -1, false},
        {"area not a number", QStringLiteral("abc"), QStringLiteral("0"), -1, {}, -1, true},
        {"line not a number", QStringLiteral("1"), QStringLiteral("1x"), 1, kJapan, -1, true},
        {"area beyond the areas", QStringLiteral("3"), QStringLiteral("0"), -1, {}, -1, true},
        {"negative area", QStringLiteral("-2"), QStringLiteral("0"), -1, {}, -1, true},
        {"blank around a number", QStringLiteral(" 1"), QStringLiteral("0"), -1, {}, -1, true},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Removes the values of the previous case, so an absent value is really absent.
        t.registry.deleteKey(RegistryHive::LocalMachine, kSelectionKey);
        if (c.area)
            remember("AREACombobox2", *c.area);
        if (c.line)
            remember("IPCombobox2", *c.line);
        // A leftover entry shows whether the restore empties this selector.
        window->com_game->addItem(QStringLiteral("stale"));

        bool failed = false;
        try {
            selectors().loadarealist();
        } catch (const SelectionRestoreError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(items(window->AreaTxt2), kAreas);
        EXPECT_EQ(items(window->AreaTxt), kAreas);
        EXPECT_EQ(window->AreaTxt2->currentIndex(), c.areaIndex);
        EXPECT_EQ(window->AreaTxt->currentIndex(), c.areaIndex);
        EXPECT_EQ(items(window->IPAddrTxt), c.lines);
        EXPECT_EQ(window->IPAddrTxt->currentIndex(), c.lineIndex);
        // A failed restore stops part-way, so the bar and com_game are compared only after a
        // complete one.
        if (c.fails)
            continue;
        // The bar holds the areas and then the chosen one once more: with area 2 its four captions
        // are 香港, 日本, 美国, 美国.
        EXPECT_EQ(titles(), kAreas + QStringList{kAreas.at(c.areaIndex)});
        EXPECT_EQ(list().areaBar().zz(), 3);
        EXPECT_EQ(list().areaBar().xz(), 3);
        EXPECT_EQ(window->com_game->count(), 0);
        EXPECT_TRUE(model().rowCount() == 0); // the selectors only
    }
}

TEST_F(LineSelectorsTest, AValueOfTheWrongTypeFailsTheRestore)
{
    // The text "1" would be a valid index. Stored as a number it raises RegistryError, not the
    // SelectionRestoreError of an unusable text, so a handler for one does not cover the other.
    remember("AREACombobox2", RegistryValue::fromNumber(1));
    EXPECT_THROW(selectors().loadarealist(), RegistryError);
}

TEST_F(LineSelectorsTest, FirstShowOpensTheRememberedAreaAndKeepsTheRememberedLine)
{
    remember("AREACombobox2", QStringLiteral("1"));
    remember("IPCombobox2", QStringLiteral("2"));
    window->FormShow();
    // The timer's handler is called by hand, so the test need not wait for the timer.
    window->mainshowTimer();

    EXPECT_EQ(window->AreaTxt2->currentText(), QStringLiteral("日本"));
    EXPECT_EQ(rowNames(), kJapan);
    EXPECT_EQ(model().row(2).ip, QStringLiteral("10.0.2.3"));
    // Filling the rows must not reset the line to the first one; index 2 is the third line of 日本.
    EXPECT_EQ(window->IPAddrTxt->currentText(), QStringLiteral("大阪01"));
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点：大阪01"));
    const AreaBar& bar = list().areaBar();
    EXPECT_EQ(bar.xz(), 3);
    // The highlight sits on the fourth title, the repeated 日本, and the first area stays plain.
    EXPECT_TRUE(bar.titles().at(3).highlighted);
    EXPECT_FALSE(bar.titles().at(0).highlighted);
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

TEST_F(LineSelectorsTest, FirstShowFallsBackToTheFirstAreaWhenTheRestoreFails)
{
    // "abc" fails as a number and "7" as an index into three areas; both have to end in the same
    // fallback, without a message box.
    for (const char* value : {"abc", "7"}) {
        SCOPED_TRACE(value);
        // Each value gets a new window, since the case is about a first show.
        window = std::make_unique<Tfrmmain>(t.context);
        remember("AREACombobox2", QLatin1String(value));
        // No line of 香港 contains this text, so a search left in place would hide all its rows.
        window->linenametxt->setText(QStringLiteral("old search"));
        window->FormShow();
        window->mainshowTimer();

        EXPECT_EQ(window->AreaTxt2->currentIndex(), 0);
        EXPECT_EQ(rowNames(), kHongKong);
        EXPECT_EQ(items(window->IPAddrTxt), kHongKong);
        EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0);
        EXPECT_TRUE(window->linenametxt->text().isEmpty());
        EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点：香港01"));
        EXPECT_EQ(list().areaBar().xz(), 0);
        EXPECT_TRUE(list().areaBar().titles().at(0).highlighted);
        EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
    }
}

TEST_F(LineSelectorsTest, ACatalogueWithoutAreasLeavesEverythingEmpty)
{
    // The only line stands before any section, so the catalogue has a line but no area.
    useCatalogue(QStringLiteral("; nothing today\nstray=abc,1%,1,1\n"));
    window->FormShow();
    window->mainshowTimer();
    EXPECT_EQ(window->AreaTxt2->count(), 0);
    EXPECT_EQ(window->IPAddrTxt->count(), 0);
    EXPECT_TRUE(list().areaBar().titles().isEmpty());
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点："));
}

TEST_F(LineSelectorsTest, TheSelectionSavedAtCloseIsTheOneRestoredNextTime)
{
    // Without the login, close would save nothing, as the next test shows.
    t.state.LoggedIn = true;
    selectors().loadarealist();
    pick(window->AreaTxt2, 2);
    // This changes the index without the activated signal, so the saving cannot depend on the
    // user's pick of a line.
    window->IPAddrTxt->setCurrentIndex(1);
    window->close();
    EXPECT_EQ(remembered("AREACombobox2"), QStringLiteral("2"));
    EXPECT_EQ(remembered("IPCombobox2"), QStringLiteral("1"));
    EXPECT_EQ(t.exitCode, 0);

    // A second window over the same context reads what the first one wrote to the registry.
    Tfrmmain next(t.context);
    next.lineSelectors()->loadarealist();
    EXPECT_EQ(next.AreaTxt2->currentText(), QStringLiteral("美国"));
    EXPECT_EQ(next.IPAddrTxt->currentText(), QStringLiteral("纽约01"));
}

TEST_F(LineSelectorsTest, NothingIsSavedWithoutALogin)
{
    selectors().loadarealist();
    window->close();
    EXPECT_FALSE(remembered("AREACombobox2").has_value());
}

TEST_F(LineSelectorsTest, HiddenAreaSelectorRefillsTheLineSelector)
{
    selectors().loadarealist();
    // A pick here changes only the choice of lines; the rows are not filled from it.
    pick(window->AreaTxt, 1);
    EXPECT_EQ(items(window->IPAddrTxt), kJapan);
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), 0);
    EXPECT_EQ(window->AreaTxt2->currentIndex(), 0); // the visible selector stays
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(LineSelectorsTest, SearchRebuildKeepsTheAreaAndChoosesNoLine)
{
    selectors().loadarealist();
    // This rebuild takes the area from SavedAreaIndex and not from the registry. It leaves the
    // line at -1, where loadarealist would choose one.
    t.state.SavedAreaIndex = 2;
    selectors().loadarealist2();
    EXPECT_EQ(window->AreaTxt2->currentIndex(), 2);
    EXPECT_EQ(window->AreaTxt->currentIndex(), -1);
    EXPECT_EQ(items(window->IPAddrTxt), kUsa);
    EXPECT_EQ(window->IPAddrTxt->currentIndex(), -1);
    EXPECT_EQ(titles(), kAreas + QStringList{QStringLiteral("美国")});

    // As a remembered text, "-1" falls back to the first area; as the saved index it is an error.
    t.state.SavedAreaIndex = -1;
    EXPECT_THROW(selectors().loadarealist2(), SelectionRestoreError);
}

TEST_F(LineSelectorsTest, RecordLookupIgnoresLetterCase)
{
    useCatalogue(QStringLiteral("[Asia]\nHK 1 = enc1,98%,1,1\nHK 2=enc2,95%,0,3\n"));
    EXPECT_EQ(selectors().recordOf(QStringLiteral("asia"), QStringLiteral("hk 2")),
              QStringLiteral("enc2,95%,0,3"));
    EXPECT_EQ(selectors().recordOf(QStringLiteral("Asia"), QStringLiteral("HK 3")), QString());
    // A missing catalogue is treated like an unknown line: both give an empty text and no
    // exception.
    t.state.LineCatalogue.reset();
    EXPECT_EQ(selectors().recordOf(QStringLiteral("Asia"), QStringLiteral("HK 1")), QString());
}

} // namespace
