/*
 * Draws a cell in two stages: first its background, selection and grid line by hand, then the text
 * through the widget's style. The option copy is stripped of whatever the style would otherwise
 * paint over the first stage.
 */
#include "lines/LineListDelegate.h"

#include <QApplication>
#include <QPainter>

namespace pxn {

const QColor LineListDelegate::selectionBlend{55, 109, 125, 200};

void LineListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // The selection is remembered above and its state removed, so that the style draws neither its
    // own highlight nor a focus frame.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);

    painter->save();
    // the colour reaches 4 pixels beyond the cell, over the text margins
    const QBrush background = opt.backgroundBrush.style() != Qt::NoBrush
                                  ? opt.backgroundBrush
                                  : opt.palette.brush(QPalette::Base);
    painter->fillRect(opt.rect.adjusted(-4, 0, 4, 0), background);
    if (selected)
        painter->fillRect(opt.rect, selectionBlend);
    painter->setPen(opt.palette.color(QPalette::Disabled, QPalette::Text));
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    painter->restore();

    // The background is already on screen; a brush left here would cover the blend and the grid
    // line.
    opt.backgroundBrush = QBrush();
    // Without the selected state the style uses the normal text colour, so the highlighted one is
    // put in its place, unless the model gives a colour itself.
    if (selected && !index.data(Qt::ForegroundRole).isValid())
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize LineListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

} // namespace pxn
