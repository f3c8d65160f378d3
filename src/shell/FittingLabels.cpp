/*
 * Draws label texts that may be wider than their place, either cut with an ellipsis or in a
 * condensed font. Both labels work out the fitted form anew at each paint, so changes of text,
 * font or size need no cached state to be refreshed.
 */
#include "shell/FittingLabels.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace pxn {

namespace {

void drawText(QLabel& label, QPainter& painter, const QRect& area, const QString& text)
{
    // Swaps left and right alignment in right-to-left layouts, which the style's drawing call
    // expects to be done already.
    const Qt::Alignment alignment =
        QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    label.style()->drawItemText(&painter, area, int(alignment), label.palette(), label.isEnabled(),
                                text, label.foregroundRole());
}

QRect marginsRemoved(const QLabel& label)
{
    const int m = label.margin();
    return label.contentsRect().adjusted(m, m, -m, -m);
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    // texts from the back end are shown as they are, never as markup
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::lineText() const
{
    QString line = text();
    // Line breaks become spaces so the width is measured on one line. isElided() compares with
    // this form, so a line break alone does not count as a cut.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QRect ElidedLabel::textArea() const
{
    return marginsRemoved(*this);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(lineText(), Qt::ElideRight, textArea().width());
}

bool ElidedLabel::event(QEvent* event)
{
    // A text that fits falls through to QLabel, which shows just the label's own tip.
    if (event->type() == QEvent::ToolTip && isElided()) {
        const QString own = toolTip();
        const QString tip = own.isEmpty() ? text() : text() + QLatin1Char('\n') + own;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this, rect());
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    drawText(*this, painter, textArea(), shownText());
}

CondensedLabel::CondensedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QFont CondensedLabel::shownFont() const
{
    QFont shown = font();
    const int room = marginsRemoved(*this).width();
    if (QFontMetrics(shown).horizontalAdvance(text()) <= room)
        return shown;
    // Tries one percent less at a time, so the first fit is the widest one. A text still too wide
    // at 70 is drawn at 70.
    for (int stretch = 99; stretch >= kNarrowestStretch; --stretch) {
        shown.setStretch(stretch);
        if (QFontMetrics(shown).horizontalAdvance(text()) <= room)
            return shown;
    }
    return shown;
}

void CondensedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    painter.setFont(shownFont());
    drawText(*this, painter, marginsRemoved(*this), text());
}

} // namespace pxn
