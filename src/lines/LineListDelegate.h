#pragma once

#include <QStyledItemDelegate>

namespace pxn {

// Paints the line list's cells: the row colour of the model over the whole
// cell, a blended selection on top, a grid line under each row, no focus
// rectangle, rows 20 pixels high.
class LineListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 20;
    static const QColor selectionBlend;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace pxn
