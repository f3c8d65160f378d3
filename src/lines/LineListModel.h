#pragma once

#include "lines/LineLatency.h"
#include "lines/ps.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace pxn {

// The rows of the line list. Rows change only on the user-interface thread;
// the latency tests hand their results over as (RowId, result).
class LineListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Name = 0,
        Delay = 1,
        OnlineRate = 2,
        L2tp = 3,
        Favourite = 4, // the star; shown first, kept last so the others keep their numbers
        ColumnCount = 5
    };

    // The star column's cells.
    static const QString kStarred;
    static const QString kNotStarred;

    // A row that outlives sorts; it is gone once the list is filled again.
    struct RowId
    {
        quint32 fill = 0;
        quint32 index = 0;
        friend bool operator==(const RowId&, const RowId&) = default;
    };

    // A text that is not a decimal integer sorts as this many milliseconds.
    static constexpr qint32 kUnmeasuredSortKey = 37000000;

    explicit LineListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A merge sort that puts the second of two rows first only when the
    // comparison is positive. Ascending: positive when the first key is
    // greater, so equal keys keep their order. Descending: positive unless the
    // first key is greater, so equal keys swap on every sort. Texts compare
    // by UTF-16 code unit; the delay column as decimal integers.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces all rows.
    void setRows(QList<ps> rows);
    void clear() { setRows({}); }
    const ps& row(int row) const { return m_rows.at(m_order.at(std::size_t(row))); }
    // The first row with exactly this name, -1 when none.
    int rowOfName(const QString& name) const;

    RowId rowId(int row) const;
    // The row's current position, -1 when it is gone.
    int rowOf(RowId id) const;

    // A latency result for a row; a lost measurement also counts in losttimes.
    void setDelay(int row, const QString& delay, bool lost = false);

    // A batch measurement for the row's statistics; a reply ends what a probe found.
    void recordLatency(int row, std::optional<double> roundTripMs);
    // What the VPN port answered; kept only while the row's last echo failed.
    void setVpnPortProbe(int row, const VpnPortProbe& probe);
    const LineLatency& latency(int row) const { return m_latency.at(rowIndex(row)); }
    // The delay cell's tool tip; none: the cell has no tool tip.
    std::function<QString(const ps& row, const LineLatency& latency)> latencyToolTip;

    // The starred line names; rows show the star by name, so every row of a
    // name has it. Survives fills.
    void setFavourites(const QSet<QString>& names);
    void setFavourite(const QString& name, bool starred);
    const QSet<QString>& favourites() const { return m_favourites; }
    bool isFavourite(int row) const { return m_favourites.contains(this->row(row).name); }
    // The star column header's tool tip; none: no tool tip.
    std::function<QString()> favouriteToolTip;

    // The row painted as focused (the view's current row).
    void setFocusedRow(const QModelIndex& index);
    int focusedRow() const { return m_focused.isValid() ? m_focused.row() : -1; }

private:
    void rowChanged(int row);
    const QString& cellText(const ps& row, int column) const;
    std::size_t rowIndex(int row) const { return std::size_t(m_order.at(std::size_t(row))); }

    // Rows stay where the fill put them; sorts reorder only the positions.
    QList<ps> m_rows;
    std::vector<LineLatency> m_latency; // beside m_rows
    std::vector<int> m_order; // display row -> index in m_rows
    std::vector<int> m_rowOf; // index in m_rows -> display row
    quint32 m_fill = 0;
    std::array<QString, ColumnCount> m_headers;
    QPersistentModelIndex m_focused;
    QSet<QString> m_favourites;
};

} // namespace pxn
