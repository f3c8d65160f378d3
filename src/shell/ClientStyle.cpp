/*
 * Adjusts the Fusion style for tool tips, combo boxes and table headers, and leaves the rest to
 * it. For a header, drawControl() has the base style paint the section and the caption, but takes
 * the places of caption and arrow from subElementRect() and the arrow's shape from
 * drawPrimitive().
 */
#include "shell/ClientStyle.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleFactory>
#include <QStyleOption>

namespace pxn {

namespace {

constexpr int kComboFrame = 2;
constexpr int kSortArrowHeight = 4;

} // namespace

// The proxy style takes ownership of the Fusion style created here.
ClientStyle::ClientStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int ClientStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    // Both delays are in milliseconds, so a tool tip appears without a wait.
    if (hint == SH_ToolTip_WakeUpDelay)
        return 0;
    if (hint == SH_ToolTip_FallAsleepDelay)
        return 100;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ClientStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub, const QWidget* widget) const
{
    if (control == CC_ComboBox && (sub == SC_ComboBoxArrow || sub == SC_ComboBoxEditField)) {
        const QRect r = option->rect;
        // QRect::right() is left + width - 1, so the arrow area needs kComboArrowWidth + 1 columns
        // to end on the box's last one. The edit field keeps the frame free on its sides: a box 24
        // high leaves it 20.
        const QRect area =
            sub == SC_ComboBoxArrow
                ? QRect(r.right() - kComboArrowWidth, r.top(), kComboArrowWidth + 1, r.height())
                : QRect(r.left() + kComboFrame, r.top() + kComboFrame,
                        r.width() - kComboArrowWidth - 2 * kComboFrame,
                        r.height() - 2 * kComboFrame);
        // Mirrors the area within the box for right-to-left layouts, where the arrow belongs on
        // the left.
        return visualRect(option->direction, r, area);
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QRect ClientStyle::subElementRect(SubElement element, const QStyleOption* option,
                                  const QWidget* widget) const
{
    const QRect r = option->rect;
    if (element == SE_HeaderLabel)
        return r.adjusted(kHeaderMargin, 2, -kHeaderMargin, 0);
    // The odd width gives the triangle a middle column for its tip: around a centre at x = 50 it
    // spans 46 to 54, 9 wide and 4 high.
    if (element == SE_HeaderArrow)
        return QRect(r.center().x() - kSortArrowHeight, r.top() + 1, 2 * kSortArrowHeight + 1,
                     kSortArrowHeight);
    return QProxyStyle::subElementRect(element, option, widget);
}

void ClientStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const
{
    if (element != PE_IndicatorHeaderArrow)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (!header || header->sortIndicator == QStyleOptionHeader::None)
        return;
    const QRect r = option->rect;
    QPolygon arrow;
    // SortUp has its base on the bottom row and its tip at the top; the other direction is the
    // same triangle upside down.
    if (header->sortIndicator == QStyleOptionHeader::SortUp)
        arrow << QPoint(r.left(), r.bottom()) << QPoint(r.right(), r.bottom())
              << QPoint(r.center().x(), r.top());
    else
        arrow << QPoint(r.left(), r.top()) << QPoint(r.right(), r.top())
              << QPoint(r.center().x(), r.bottom());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option->palette.color(QPalette::WindowText));
    painter->drawPolygon(arrow);
    painter->restore();
}

// The base style places a header's caption and arrow with its own rectangles;
// ours are used instead, so the caption gets the width the header view
// measures it with.
void ClientStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != CE_Header || !header)
        return QProxyStyle::drawControl(element, option, painter, widget);
    painter->save();
    // Keeps a long caption from painting over the neighbouring sections; restore() lifts the clip
    // again.
    painter->setClipRect(option->rect);
    QProxyStyle::drawControl(CE_HeaderSection, header, painter, widget);
    // The option is const and its rectangle has to change for each part, so a copy is used. A
    // plain header option fills only the base fields, and the V2 ones keep their defaults.
    QStyleOptionHeaderV2 part;
    if (const auto* v2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(option))
        part = *v2;
    else
        static_cast<QStyleOptionHeader&>(part) = *header;
    part.rect = subElementRect(SE_HeaderLabel, header, widget);
    QProxyStyle::drawControl(CE_HeaderLabel, &part, painter, widget);
    if (header->sortIndicator != QStyleOptionHeader::None) {
        part.rect = subElementRect(SE_HeaderArrow, header, widget);
        drawPrimitive(PE_IndicatorHeaderArrow, &part, painter, widget);
    }
    painter->restore();
}

} // namespace pxn
