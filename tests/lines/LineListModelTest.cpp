/*
 * Checks the list model behind the line view: how it sorts, which signals it sends, how rows keep
 * their identity, and which stars and colours the cells carry. The sort tests build rows with
 * rowsWith, which stamps the input position into marknum, and read the stamps back with
 * inputPositions, so an expected order is a plain list of old positions. Signal tests attach a
 * QSignalSpy only after the first fill, so just the calls under test are counted. The colour rules
 * are checked directly on LineCellStyle::of and again through the data roles of the model.
 */
#include "lines/LineListModel.h"

#include "lines/LineCellStyle.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pxn;

namespace {

// Rows named "0", "1", ... in input order, with the given texts in one column.
QList<ps> rowsWith(int column, const QStringList& values)
{
    QList<ps> rows;
    for (int i = 0; i < values.size(); ++i) {
        ps r;
        r.name = QString::number(i);
        r.delay = QStringLiteral("NA");
        // A column without a case here leaves the rows with number names and the delay "NA", and
        // the values then only decide how many rows there are. For Name the given text replaces
        // the number, so names may repeat while marknum stays unique.
        switch (column) {
        case LineListModel::Name:
            r.name = values.at(i);
            break;
        case LineListModel::Delay:
            r.delay = values.at(i);
            break;
        case LineListModel::OnlineRate:
            r.onlinerate = values.at(i);
            break;
        case LineListModel::L2tp:
            r.l2tpstatus = values.at(i);
            break;
        }
        r.marknum = QString::number(i); // identifies the input position
        rows.append(r);
    }
    return rows;
}

// Reads the stamps from top to bottom: {2, 0, 1} means that the row given third now stands first,
// followed by the ones given first and second.
QList<int> inputPositions(const LineListModel& model)
{
    QList<int> positions;
    for (int i = 0; i < model.rowCount(); ++i)
        positions.append(model.row(i).marknum.toInt());
    return positions;
}

// One column of input texts and the order it must take in both directions. In the cases below the
// descending list is the exact mirror of the ascending one, equal keys included, so a stable
// descending sort would fail them.
struct SortCase
{
    const char* title;
    int column;
    QStringList values;
    QList<int> ascending;  // input positions after an ascending sort
    QList<int> descending; // and after a descending one
};

class LineListSort : public ::testing::TestWithParam<SortCase>
{
};

TEST_P(LineListSort, OrdersByTheComparatorAndItsTieRule)
{
    const SortCase& c = GetParam();
    for (const auto& [order, expected] : {std::pair{Qt::AscendingOrder, c.ascending},
                                          std::pair{Qt::DescendingOrder, c.descending}}) {
        // Each direction gets a new model. Equal keys depend on the order before the sort, so
        // reusing the ascending result would change what the descending sort has to give.
        LineListModel model;
        model.setRows(rowsWith(c.column, c.values));
        model.sort(c.column, order);
        EXPECT_EQ(inputPositions(model), expected)
            << c.title << (order == Qt::AscendingOrder ? " ascending" : " descending");
    }
}

// In the first case "NA" and "禁ping" tie behind 300, so ascending keeps them as 1, 3 and
// descending gives 3, 1. Names compare by UTF-16 unit: the emoji starts with the surrogate D83D
// and so sorts before "Ａ" (FF21), although its code point is higher. Online rates are compared as
// texts, not numbers: "100%" comes first, then "9%" before "95%", because "%" is a lower character
// than "5".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineListSort,
    ::testing::Values(
        SortCase{"delays and failure texts",
                 LineListModel::Delay,
                 {QStringLiteral("120"), QStringLiteral("NA"), QStringLiteral("80"),
                  QStringLiteral("禁ping"), QStringLiteral("300")},
                 {2, 0, 4, 1, 3},
                 {3, 1, 4, 0, 2}},
        // every text that is no number weighs 37000000 ms, whatever it says
        SortCase{"texts tie with 37000000",
                 LineListModel::Delay,
                 {QStringLiteral("Unknown"), QStringLiteral("99999999"), QStringLiteral("-5"),
                  QStringLiteral("37000000"), QStringLiteral("超时"), QString()},
                 {2, 0, 3, 4, 5, 1},
                 {1, 5, 4, 3, 0, 2}},
        SortCase{
            "equal delays",
            LineListModel::Delay,
            {QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("7"), QStringLiteral("50")},
            {2, 0, 1, 3},
            {3, 1, 0, 2}},
        SortCase{"names by code unit",
                 LineListModel::Name,
                 {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("😀"),
                  QStringLiteral("Ａ"), QStringLiteral("b"), QStringLiteral("a")},
                 {1, 0, 5, 4, 2, 3},
                 {3, 2, 4, 5, 0, 1}},
        SortCase{"a prefix sorts first",
                 LineListModel::Name,
                 {QStringLiteral("HK 10"), QStringLiteral("HK 1"), QStringLiteral("HK 2")},
                 {1, 0, 2},
                 {2, 0, 1}},
        SortCase{"online rates as texts",
                 LineListModel::OnlineRate,
                 {QStringLiteral("95%"), QStringLiteral("100%"), QStringLiteral("9%")},
                 {1, 2, 0},
                 {0, 2, 1}},
        SortCase{"L2TP texts",
                 LineListModel::L2tp,
                 {QStringLiteral("支持"), QStringLiteral("不支持"), QStringLiteral("支持")},
                 {1, 0, 2},
                 {2, 0, 1}}),
    [](const ::testing::TestParamInfo<SortCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "equal
        // delays" becomes "equal_delays". The names must also differ from each other, so two
        // titles may not differ in punctuation alone.
        std::string name;
        // The cast is needed because std::isalnum is undefined for a negative char value.
        for (const char* p = info.param.title; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Pins the tie rule over repeated sorts, where the result depends on how often the sort has run
// and not only on the keys.
TEST(LineListModel, DescendingSortsSwapEqualKeysEveryTimeAscendingKeepsThem)
{
    LineListModel model;
    model.setRows(rowsWith(LineListModel::Delay,
                           {QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("NA")}));
    // All three rows weigh the same, so a descending sort does nothing but reverse them, and the
    // second one brings the input order back.
    model.sort(LineListModel::Delay, Qt::DescendingOrder);
    EXPECT_EQ(inputPositions(model), (QList<int>{2, 1, 0}));
    model.sort(LineListModel::Delay, Qt::DescendingOrder);
    EXPECT_EQ(inputPositions(model), (QList<int>{0, 1, 2}));
    // Starts from the restored input order; two ascending sorts in a row must leave the equal rows
    // untouched.
    model.sort(LineListModel::Delay, Qt::AscendingOrder);
    model.sort(LineListModel::Delay, Qt::AscendingOrder);
    EXPECT_EQ(inputPositions(model), (QList<int>{0, 1, 2}));
}

// Follows three kinds of reference to a row through a sort and then through a new fill: a
// persistent index, a RowId and the focused row.
TEST(LineListModel, SortKeepsPersistentIndexesAndRowIdsOnTheirRows)
{
    LineListModel model;
    model.setRows(rowsWith(LineListModel::Delay, {QStringLiteral("300"), QStringLiteral("NA"),
                                                  QStringLiteral("5"), QStringLiteral("40")}));
    // Points at the row with "5". The ascending order is 5, 40, 300, NA, so this row moves from 2
    // to 0 and the one behind slowId from 0 to 2.
    const QPersistentModelIndex fast(model.index(2, LineListModel::Delay));
    const LineListModel::RowId slowId = model.rowId(0);
    model.setFocusedRow(model.index(3, 0));

    // A sort has to be announced as a layout change, which lets views keep their current row and
    // selection. A reset would make them drop both.
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.sort(LineListModel::Delay, Qt::AscendingOrder);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(reset.count(), 0);

    ASSERT_TRUE(fast.isValid());
    EXPECT_EQ(fast.row(), 0);
    EXPECT_EQ(fast.column(), int(LineListModel::Delay));
    EXPECT_EQ(model.rowOf(slowId), 2);
    EXPECT_EQ(model.row(model.rowOf(slowId)).delay, QStringLiteral("300"));
    EXPECT_EQ(model.focusedRow(), 1); // "40" moved from 3 to 1
    EXPECT_EQ(model.row(model.focusedRow()).delay, QStringLiteral("40"));

    // a fill ends every row of the previous one
    model.setRows(rowsWith(LineListModel::Delay, {QStringLiteral("1")}));
    // The new fill has a row 0 as well, yet the old id must not find it: an id belongs to one row
    // of one fill and not to a position.
    EXPECT_EQ(model.rowOf(slowId), -1);
    EXPECT_FALSE(fast.isValid());
    EXPECT_EQ(model.focusedRow(), -1);
}

// The third argument of setDelay marks a result as a loss. Without it losttimes stays as it was.
TEST(LineListModel, LatencyResultsChangeOneRowAndCountLosses)
{
    LineListModel model;
    model.setRows(rowsWith(LineListModel::Delay, {QStringLiteral("NA"), QStringLiteral("NA")}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setDelay(1, QStringLiteral("90"));
    model.setDelay(0, QStringLiteral("禁ping"), true);
    // The same text a second time still counts as a loss and still sends a signal, which is why
    // losttimes ends at 2.
    model.setDelay(0, QStringLiteral("禁ping"), true);
    model.setDelay(5, QStringLiteral("1")); // gone rows are ignored

    // Four calls but three signals, as row 5 does not exist in a model of two rows.
    ASSERT_EQ(changed.count(), 3);
    const auto first = changed.at(0);
    // The signal spans the whole row and not just the delay cell, because the latency decides the
    // background of every column. With a narrower range the other cells would keep their old
    // colour on screen.
    EXPECT_EQ(first.at(0).toModelIndex(), model.index(1, 0));
    EXPECT_EQ(first.at(1).toModelIndex(), model.index(1, LineListModel::ColumnCount - 1));
    EXPECT_EQ(model.row(1).delay, QStringLiteral("90"));
    EXPECT_EQ(model.row(1).losttimes, 0);
    EXPECT_EQ(model.row(0).delay, QStringLiteral("禁ping"));
    EXPECT_EQ(model.row(0).losttimes, 2);
    EXPECT_EQ(model.data(model.index(0, LineListModel::Delay)).toString(),
              QStringLiteral("禁ping"));
}

TEST(LineListModel, CellsShowTheirFieldsAndHeadersCanBeRelabelled)
{
    LineListModel model;
    ps r;
    r.name = QStringLiteral("HK 1");
    r.delay = QStringLiteral("NA");
    r.onlinerate = QStringLiteral("98%");
    r.l2tpstatus = QStringLiteral("支持");
    r.ip = QStringLiteral("10.0.0.1");
    model.setRows({r});
    EXPECT_EQ(model.data(model.index(0, LineListModel::Name)).toString(), r.name);
    EXPECT_EQ(model.data(model.index(0, LineListModel::Delay)).toString(), r.delay);
    EXPECT_EQ(model.data(model.index(0, LineListModel::OnlineRate)).toString(), r.onlinerate);
    EXPECT_EQ(model.data(model.index(0, LineListModel::L2tp)).toString(), r.l2tpstatus);
    // The lookup by name is case-sensitive and gives -1 when no row matches.
    EXPECT_EQ(model.rowOfName(QStringLiteral("HK 1")), 0);
    EXPECT_EQ(model.rowOfName(QStringLiteral("hk 1")), -1);

    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    EXPECT_TRUE(
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Delay(ms)"), Qt::DisplayRole));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Delay(ms)"));
    EXPECT_EQ(header.count(), 1);
    // ColumnCount is one past the last valid column. Refused calls return false, as does a label
    // for the vertical header.
    EXPECT_FALSE(
        model.setHeaderData(LineListModel::ColumnCount, Qt::Horizontal, QStringLiteral("x")));
    EXPECT_FALSE(model.setHeaderData(0, Qt::Vertical, QStringLiteral("x")));
}

// Stars belong to names and not to rows, so one call can change several rows, and the stars
// outlive the rows that showed them.
TEST(LineListModel, StarsGoByNameAndSortFirst)
{
    LineListModel model;
    model.setRows(rowsWith(LineListModel::Name, {QStringLiteral("a"), QStringLiteral("b"),
                                                 QStringLiteral("a"), QStringLiteral("c")}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setFavourite(QStringLiteral("a"), true);
    // both rows of the name, only their star cells
    ASSERT_EQ(changed.count(), 2);
    for (const QList<QVariant>& signal : changed)
        EXPECT_EQ(signal.at(0).toModelIndex().column(), int(LineListModel::Favourite));
    // Setting a state that already holds must stay silent, so the count remains at the two signals
    // of the first call.
    model.setFavourite(QStringLiteral("a"), true);
    EXPECT_EQ(changed.count(), 2); // no change, no signal
    EXPECT_TRUE(model.isFavourite(0));
    EXPECT_TRUE(model.isFavourite(2));
    EXPECT_FALSE(model.isFavourite(1));

    model.setFavourite(QStringLiteral("c"), true);
    // Ascending puts starred rows on top, and ties keep their order: the rows given as a, b, a, c
    // become a, a, c, b.
    model.sort(LineListModel::Favourite, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < model.rowCount(); ++row)
        order << model.row(row).name +
                     model.data(model.index(row, LineListModel::Favourite)).toString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("a★"), QStringLiteral("a★"), QStringLiteral("c★"),
                                  QStringLiteral("b☆")}));

    // a new fill keeps the stars of the names
    model.setRows(rowsWith(LineListModel::Name, {QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(model.isFavourite(0));
    EXPECT_FALSE(model.isFavourite(1));
    model.setFavourite(QStringLiteral("c"), false);
    // No row is called "a" after the second fill, yet its star is still in the set. Only the star
    // of "c" was taken away.
    EXPECT_EQ(model.favourites(), QSet<QString>{QStringLiteral("a")});
}

// Runs the calls that change the model under Qt's own consistency checker, which listens to the
// model's signals and checks its state around them.
TEST(LineListModel, PassesTheModelTesterThroughFillsSortsAndResults)
{
    LineListModel model;
    // The tester is created before the first fill so that it sees every change. In Fatal mode a
    // broken rule ends the test program at once instead of adding a failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsWith(LineListModel::Delay, {QStringLiteral("30"), QStringLiteral("NA"),
                                                  QStringLiteral("7"), QStringLiteral("超时")}));
    model.setFocusedRow(model.index(1, 2));
    // Sorting by every column in both directions, with a focused row set, makes the tester check
    // that persistent indexes are moved correctly.
    for (int column = 0; column < LineListModel::ColumnCount; ++column) {
        model.sort(column, Qt::AscendingOrder);
        model.sort(column, Qt::DescendingOrder);
    }
    model.setDelay(0, QStringLiteral("12"));
    // No row has the name "x": a star may be set for a name that is not listed.
    model.setFavourite(QStringLiteral("x"), true);
    model.setFavourites({});
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Line name"));
    // An empty index takes the focus away without naming another row.
    model.setFocusedRow({});
    model.clear();
    model.setRows(rowsWith(LineListModel::Name, {QStringLiteral("b"), QStringLiteral("a")}));
    model.sort(LineListModel::Name);
    EXPECT_EQ(model.row(0).name, QStringLiteral("a"));
}

// An empty optional means that the style sets no background and the view draws its own.
struct ColourCase
{
    const char16_t* delay;
    std::optional<QColor> plain;   // background of a row that is not focused
    std::optional<QColor> focused; // and of the focused row
};

// The bands end at 200, 250 and 300, each limit included, so 200 is still band1 and 201 already
// band2. "NA" and negative numbers get no band and therefore show the focus colour. The sort
// weight plays no part here: "禁ping" sorts like 37000000 but is drawn in band1, while the number
// 37000000 itself is drawn in band4.
TEST(LineCellStyle, ColoursFollowTheLatencyBands)
{
    const QColor focus(100, 200, 255);
    const QColor grey(164, 162, 165);
    const QColor band1(170, 255, 155), band2(200, 255, 150), band3(225, 255, 140),
        band4(240, 255, 140);
    const ColourCase cases[] = {
        {u"NA", std::nullopt, focus}, {u"0", band1, band1},
        {u"200", band1, band1},       {u"201", band2, band2},
        {u"250", band2, band2},       {u"251", band3, band3},
        {u"300", band3, band3},       {u"301", band4, band4},
        {u"37000000", band4, band4},  {u"-1", std::nullopt, focus},
        {u"禁ping", band1, band1},    {u"Unknown", band1, band1},
        {u"超时", grey, grey},        {u"超時", grey, grey},
        {u"na", band1, band1}, // only the exact "NA" keeps the background
    };
    for (const ColourCase& c : cases) {
        const QString delay = QString::fromUtf16(c.delay);
        EXPECT_EQ(LineCellStyle::of(delay, false).background, c.plain) << delay.toStdString();
        EXPECT_EQ(LineCellStyle::of(delay, true).background, c.focused) << delay.toStdString();
        // Emphasis depends on the focus alone, whatever the latency text says.
        EXPECT_FALSE(LineCellStyle::of(delay, false).emphasised);
        EXPECT_TRUE(LineCellStyle::of(delay, true).emphasised);
    }
}

TEST(LineListModel, FocusedRowIsBoldBlueInEveryColumn)
{
    LineListModel model;
    model.setRows(rowsWith(LineListModel::Delay, {QStringLiteral("NA"), QStringLiteral("260")}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // No row was focused before, so only the new one is announced. The column of the index does
    // not matter.
    model.setFocusedRow(model.index(0, 3));
    EXPECT_EQ(changed.count(), 1);
    for (int column = 0; column < LineListModel::ColumnCount; ++column) {
        const QModelIndex focused = model.index(0, column);
        EXPECT_EQ(model.data(focused, Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(100, 200, 255));
        EXPECT_EQ(model.data(focused, Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(Qt::blue));
        EXPECT_TRUE(model.data(focused, Qt::FontRole).value<QFont>().bold());
        const QModelIndex other = model.index(1, column);
        EXPECT_EQ(model.data(other, Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(225, 255, 140));
        // An invalid value leaves text colour and font to the view's defaults.
        EXPECT_FALSE(model.data(other, Qt::ForegroundRole).isValid());
        EXPECT_FALSE(model.data(other, Qt::FontRole).isValid());
    }
    model.setFocusedRow(model.index(1, 0));
    EXPECT_EQ(changed.count(), 3); // the old and the new focused row
    // Row 0 holds "NA", so once the focus has left it there is no background at all.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
    // the latency colour wins over the focus colour
    EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QBrush>().color(),
              QColor(225, 255, 140));
    EXPECT_TRUE(model.data(model.index(1, 0), Qt::FontRole).value<QFont>().bold());
}

} // namespace
