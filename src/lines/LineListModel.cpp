/*
 * Serves the line list from records that stay where setRows put them, while a display row reaches
 * its record through m_order and m_rowOf leads back. Sorting rewrites just these two tables, so
 * statistics stay beside their records. A result that arrives later finds its row by turning a
 * RowId into a position with rowOf; the setters ignore the -1 of a row that is gone. Colours and
 * fonts are worked out from the delay text and the focus when the view asks, so a change needs
 * only a dataChanged signal.
 */
#include "lines/LineListModel.h"

#include "lines/LineCellStyle.h"
#include "lines/LineRecord.h"

#include <QBrush>
#include <QFont>
#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace pxn {

namespace {

// Compares by number, not by the rules of a locale; when one text begins with the other, the
// shorter comes first, so "AB" stands before "ABC".
int compareCodeUnits(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i].unicode() < b[i].unicode() ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Bottom-up merge sort of positions; takes the right run's head first exactly
// when secondFirst(leftHead, rightHead) holds.
template <typename SecondFirst> void mergeSort(std::vector<int>& order, SecondFirst secondFirst)
{
    const std::size_t n = order.size();
    std::vector<int> buffer(n);
    // Runs of 1, 2, 4 and so on are merged in pairs. With five entries the last pass has width 4
    // and merges four entries with one; a run without a partner has mid and hi at n and is copied
    // unchanged.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t l = lo, r = mid, out = lo;
            while (l < mid && r < hi)
                buffer[out++] = secondFirst(order[l], order[r]) ? order[r++] : order[l++];
            while (l < mid)
                buffer[out++] = order[l++];
            while (r < hi)
                buffer[out++] = order[r++];
        }
        // Each pass has written all n positions of the buffer, so swapping makes it the input of
        // the next pass.
        order.swap(buffer);
    }
}

} // namespace

const QString LineListModel::kStarred = QStringLiteral("\u2605");
const QString LineListModel::kNotStarred = QStringLiteral("\u2606");

LineListModel::LineListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Returns a reference to a stored or static string. The text sort keeps views of these results, so
// a temporary string must not be returned here.
const QString& LineListModel::cellText(const ps& row, int column) const
{
    switch (column) {
    case Name:
        return row.name;
    case Delay:
        return row.delay;
    case OnlineRate:
        return row.onlinerate;
    case Favourite:
        return m_favourites.contains(row.name) ? kStarred : kNotStarred;
    default:
        return row.l2tpstatus;
    }
}

int LineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LineListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LineListModel::data(const QModelIndex& index, int role) const
{
    // Refuses invalid indexes, those of another model and those out of range, so the row lookup
    // below stays within the tables.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ps& row = this->row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() != Favourite)
            return {};
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ToolTipRole:
        if (index.column() != Delay || !latencyToolTip)
            return {};
        return latencyToolTip(row, latency(index.row()));
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole: {
        // The three roles share one style, so the colour, the blue text and the bold font agree on
        // which row has the focus.
        const LineCellStyle style = LineCellStyle::of(row.delay, index.row() == focusedRow());
        if (role == Qt::BackgroundRole)
            return style.background ? QVariant(QBrush(*style.background)) : QVariant();
        if (!style.emphasised)
            return {};
        if (role == Qt::ForegroundRole)
            return QBrush(Qt::blue);
        QFont font;
        font.setBold(true);
        return font;
    }
    default:
        return {};
    }
}

QVariant LineListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_headers.at(std::size_t(section));
    if (role == Qt::ToolTipRole && section == Favourite && favouriteToolTip)
        return favouriteToolTip();
    return {};
}

bool LineListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                  int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= ColumnCount)
        return false;
    m_headers.at(std::size_t(section)) = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags LineListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void LineListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || m_rows.size() < 2)
        return;
    // the merge runs over the rows in their displayed order
    std::vector<int> sorted = m_order;
    const bool descending = order == Qt::DescendingOrder;
    if (column == Delay) {
        std::vector<qint32> keys(m_rows.size());
        // Keys are read once by stored index, the same numbers that the merge moves, so a text is
        // not parsed again at each comparison.
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            keys[std::size_t(i)] = decimalInteger(m_rows.at(i).delay).value_or(kUnmeasuredSortKey);
        mergeSort(sorted, [&](int first, int second) {
            // For delays 40 and 90 in descending order, 40 > 90 is false and differs from true, so
            // 90 is taken first; ascending, the result is false and 40 stays ahead.
            return (keys[std::size_t(first)] > keys[std::size_t(second)]) != descending;
        });
    } else {
        // The views point into the rows' own strings and the star constants; nothing may change
        // the rows until the merge is done.
        std::vector<QStringView> keys(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            keys[std::size_t(i)] = cellText(m_rows.at(i), column);
        mergeSort(sorted, [&](int first, int second) {
            const bool greater =
                compareCodeUnits(keys[std::size_t(first)], keys[std::size_t(second)]) > 0;
            return greater != descending;
        });
    }

    // Must come before the tables change, because views save their persistent indexes on this
    // signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = std::exchange(m_order, std::move(sorted));
    // Rebuilds the inverse table: an m_order of 2, 0, 1 gives an m_rowOf of 1, 2, 0.
    for (std::size_t row = 0; row < m_order.size(); ++row)
        m_rowOf[std::size_t(m_order[row])] = int(row);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // The old display row leads through the old order to the stored index, and from there to the
    // new row. The focused row is a persistent index too, so the focus follows its line through
    // the sort.
    for (const QModelIndex& index : from)
        to.append(
            createIndex(m_rowOf[std::size_t(before[std::size_t(index.row())])], index.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void LineListModel::setRows(QList<ps> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_latency.assign(std::size_t(m_rows.size()), {});
    // A new fill number makes each RowId handed out before stale, even where its index exists
    // again.
    ++m_fill;
    m_order.resize(std::size_t(m_rows.size()));
    std::iota(m_order.begin(), m_order.end(), 0);
    // In fill order both tables are the identity, so one can be copied from the other.
    m_rowOf = m_order;
    // The reset invalidates persistent indexes, so no row is focused after a fill.
    endResetModel();
}

int LineListModel::rowOfName(const QString& name) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (this->row(row).name == name)
            return row;
    return -1;
}

LineListModel::RowId LineListModel::rowId(int row) const
{
    return {m_fill, quint32(m_order.at(std::size_t(row)))};
}

int LineListModel::rowOf(RowId id) const
{
    // The fill number is compared first, since an index from an earlier fill could name a
    // different line.
    if (id.fill != m_fill || id.index >= m_rowOf.size())
        return -1;
    return m_rowOf[id.index];
}

void LineListModel::setDelay(int row, const QString& delay, bool lost)
{
    if (row < 0 || row >= m_rows.size())
        return;
    ps& r = m_rows[m_order[std::size_t(row)]];
    r.delay = delay;
    if (lost)
        ++r.losttimes;
    rowChanged(row);
}

void LineListModel::recordLatency(int row, std::optional<double> roundTripMs)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // No signal is sent from here; the statistics appear in the tool tip, which is fetched when it
    // is asked for.
    LineLatency& latency = m_latency[rowIndex(row)];
    latency.window.add(roundTripMs);
    if (roundTripMs)
        latency.probe.reset();
}

void LineListModel::setVpnPortProbe(int row, const VpnPortProbe& probe)
{
    if (row < 0 || row >= m_rows.size())
        return;
    LineLatency& latency = m_latency[rowIndex(row)];
    // A probe can finish after a newer echo was answered; its result is then dropped. The loss
    // must therefore be recorded before the probe's result is passed in.
    if (latency.window.lastLost())
        latency.probe = probe;
}

void LineListModel::setFocusedRow(const QModelIndex& index)
{
    const int before = focusedRow();
    // Column 0 stands for the whole row, so moving between cells of one row changes nothing and
    // repaints nothing.
    m_focused = index.isValid() ? QPersistentModelIndex(this->index(index.row(), 0))
                                : QPersistentModelIndex();
    const int now = focusedRow();
    if (before == now)
        return;
    if (before >= 0)
        rowChanged(before);
    if (now >= 0)
        rowChanged(now);
}

void LineListModel::setFavourites(const QSet<QString>& names)
{
    m_favourites = names;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, Favourite), index(rowCount() - 1, Favourite));
}

void LineListModel::setFavourite(const QString& name, bool starred)
{
    // Covers both cases without a change: starring a starred name and removing a star that is not
    // there.
    if (m_favourites.contains(name) == starred)
        return;
    if (starred)
        m_favourites.insert(name);
    else
        m_favourites.remove(name);
    for (int row = 0; row < rowCount(); ++row)
        if (this->row(row).name == name)
            emit dataChanged(index(row, Favourite), index(row, Favourite));
}

void LineListModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

} // namespace pxn

// The meta-object code in this unit: the TSan test compiles this file again, and
// its own copy then replaces this whole unit, not part of the library's shared one.
#include "moc_LineListModel.cpp"
