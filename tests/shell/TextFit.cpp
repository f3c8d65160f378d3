/*
 * Walks a window's descendant widgets and measures, control by control, whether the texts they
 * draw fit. clippedTexts() sends each recognised control to a helper, which rebuilds the style
 * option the control would paint with, asks the style for the text rectangle and passes text, font
 * and rectangle to one shared Report. The Report compares sizes first and, for labels, buttons,
 * group boxes and combo boxes, then checks where the text lands in the parent. Its collected lines
 * are the result, so an empty list means that no misfit was found.
 */
#include "TextFit.h"

#include "shell/FittingLabels.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTreeView>
#include <functional>

namespace pxn::test {

namespace {

// Collects complaints for one window. A text that is too large gets a single size complaint and no
// placement check; a text that fits can still get several placement complaints, one for the parent
// and one for each sibling it meets.
class Report
{
public:
    explicit Report(QWidget* window) : m_window(window) {}

    // The text drawn with `font`, aligned in `area` (coordinates of `control`).
    void text(QWidget* control, const QString& text, const QFont& font, const QRect& area,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
    {
        if (text.isEmpty())
            return;
        // Measured with the font handed in, not the control's own, because a condensed label draws
        // with a different one.
        const QFontMetrics metrics(font);
        const QSize needed(metrics.horizontalAdvance(text), metrics.height());
        if (needed.width() > area.width() || needed.height() > area.height()) {
            add(control, text,
                QStringLiteral("needs %1x%2, has %3x%4")
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(area.width())
                    .arg(area.height()));
            return;
        }
        // Places the text where the control would draw it, since only that box, not the whole
        // area, has to stay clear of neighbours. A 40x16 text centred in a 100x20 area at the
        // origin gets the box at (30, 2). The layout direction swaps left and right for
        // right-to-left controls.
        placed(control, text,
               QStyle::alignedRect(control->layoutDirection(), alignment, needed, area));
    }

    // Wrapped text: every line inside the area.
    void wrapped(QWidget* control, const QString& text, const QFont& font, const QRect& area)
    {
        // The area's width sets the line breaks, so too much text normally shows up as extra
        // height. The width is compared as well because a single word wider than the area cannot
        // be broken.
        const QRect needed = QFontMetrics(font).boundingRect(area, Qt::TextWordWrap, text);
        if (needed.height() > area.height() || needed.width() > area.width())
            add(control, text,
                QStringLiteral("wrapped needs %1x%2, has %3x%4")
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(area.width())
                    .arg(area.height()));
        else
            placed(control, text, needed);
    }

    void lineHeight(QWidget* control, const QFont& font, const QRect& area)
    {
        // Suits labels that shorten their text to the available width: only the height can still
        // cut something off.
        const int height = QFontMetrics(font).height();
        if (height > area.height())
            add(control, QStringLiteral("(one line)"),
                QStringLiteral("needs height %1, has %2").arg(height).arg(area.height()));
    }

    void add(QWidget* control, const QString& text, const QString& why)
    {
        // The three-argument arg() replaces all markers in one pass, so a "%1" inside a caption is
        // kept as it is.
        m_lines << QStringLiteral("%1 \"%2\": %3").arg(control->objectName(), text, why);
    }

    QStringList lines() const { return m_lines; }

private:
    // The drawn text must lie inside the parent and clear of visible siblings.
    void placed(QWidget* control, const QString& text, const QRect& box)
    {
        QWidget* parent = control->parentWidget();
        if (!parent || control == m_window)
            return;
        // The box is relative to the control, while sibling geometry is relative to the parent.
        // For a control at (100, 50), a box at (4, 3) becomes (104, 53), and the two can be
        // compared.
        const QRect inParent = box.translated(control->pos());
        if (!parent->rect().contains(inParent))
            add(control, text, QStringLiteral("runs out of %1").arg(parent->objectName()));
        // children() also lists layouts, actions and timers, which the cast drops. Visibility is
        // asked relative to the window, so the check also works on a window that has not been
        // shown.
        for (QObject* object : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(object);
            if (!sibling || sibling == control || !sibling->isVisibleTo(m_window) ||
                sibling->isWindow())
                continue;
            // The sibling's whole rectangle counts, whatever it draws there and whichever of the
            // two is on top. Rectangles that merely touch do not intersect.
            if (sibling->geometry().intersects(inParent))
                add(control, text, QStringLiteral("runs under %1").arg(sibling->objectName()));
        }
    }

    QWidget* m_window;
    QStringList m_lines;
};

void label(Report& report, QLabel* l)
{
    // QLabel keeps its margin inside the contents rectangle, so it comes off all four sides: a
    // margin of 2 costs 4 pixels in width and 4 in height.
    const int m = l->margin();
    const QRect area = l->contentsRect().adjusted(m, m, -m, -m);
    if (qobject_cast<ElidedLabel*>(l))
        return report.lineHeight(l, l->font(), area);
    // shownFont() is the font to measure for a condensed label; using font() instead could report
    // a misfit that is not on screen.
    const auto* condensed = qobject_cast<CondensedLabel*>(l);
    const QFont font = condensed ? condensed->shownFont() : l->font();
    if (l->wordWrap())
        report.wrapped(l, l->text(), font, area);
    else
        report.text(l, l->text(), font, area, l->alignment());
}

void pushButton(Report& report, QPushButton* b)
{
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    // Styles may reserve extra frame space for default and auto-default buttons, which narrows the
    // contents rectangle. Without these flags the area could come out too wide.
    if (b->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (b->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect area = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    report.text(b, b->text(), b->font(), area, Qt::AlignCenter);
}

void indicatorButton(Report& report, QAbstractButton* b, QStyle::SubElement contents)
{
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    // The caller names the contents element of its own button type, so the area leaves out the
    // check or radio indicator and the gap beside it.
    const QRect area = b->style()->subElementRect(contents, &option, b);
    report.text(b, b->text(), b->font(), area);
}

void groupBox(Report& report, QGroupBox* g)
{
    QStyleOptionGroupBox option;
    option.initFrom(g);
    option.text = g->title();
    option.lineWidth = 1;
    option.textAlignment = g->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect area =
        g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
    // The style may size the label rectangle from the caption rather than from the group, so a
    // long caption can have a rectangle that holds it and still leaves the group. That case is
    // tested first; otherwise only the part inside the group counts as room. An empty title falls
    // through to text(), which ignores it.
    if (!g->title().isEmpty() && !g->rect().contains(area))
        report.add(g, g->title(), QStringLiteral("caption runs out of the group"));
    else
        report.text(g, g->title(), g->font(), area.intersected(g->rect()), Qt::AlignCenter);
}

void comboBox(Report& report, QComboBox* c)
{
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    option.frame = c->hasFrame();
    option.subControls = QStyle::SC_All;
    // the item is drawn one pixel in from each side of the edit field
    const QRect area =
        c->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c)
            .adjusted(1, 0, -1, 0);
    // Every item is measured, not just the current one, because any of them can be selected later.
    for (int i = 0; i < c->count(); ++i)
        report.text(c, c->itemText(i), c->font(), area);
}

// Any column may become the sorted one, so every caption must fit beside
// the sort arrow.
void header(Report& report, QHeaderView* h)
{
    for (int section = 0; section < h->count(); ++section) {
        QStyleOptionHeader option;
        option.initFrom(h);
        option.orientation = h->orientation();
        option.state |= QStyle::State_Horizontal;
        option.section = section;
        option.text = h->model()->headerData(section, h->orientation()).toString();
        // Set for every section, whether sorted or not, so that the style takes the arrow's space
        // out of the label rectangle.
        option.sortIndicator = QStyleOptionHeader::SortDown;
        option.rect = QRect(0, 0, h->sectionSize(section), h->height());
        const QRect area = h->style()->subElementRect(QStyle::SE_HeaderLabel, &option, h);
        const QString name =
            h->parentWidget()->objectName() + QStringLiteral(" column %1").arg(section);
        const QFontMetrics metrics(h->font());
        // Compared here instead of through text(), because the rectangle starts at the origin and
        // not at the section's place in the header, so a placement check would mean nothing.
        if (metrics.horizontalAdvance(option.text) > area.width() ||
            metrics.height() > area.height())
            report.add(h, option.text,
                       QStringLiteral("%1 needs %2, has %3")
                           .arg(name)
                           .arg(metrics.horizontalAdvance(option.text))
                           .arg(area.width()));
    }
}

// QMenu and QMenuBar each have their own actionGeometry() with no common base, so the caller
// passes it in as a function. An item is reported when its text is wider than its rectangle or
// when that rectangle leaves the bounds.
void menuActions(Report& report, QWidget* menu, const QRect& bounds, const QList<QAction*>& actions,
                 const std::function<QRect(QAction*)>& geometry)
{
    const QFontMetrics metrics(menu->font());
    for (QAction* action : actions) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QRect area = geometry(action);
        const int needed = metrics.horizontalAdvance(action->text());
        if (needed > area.width() || !bounds.contains(area))
            report.add(menu, action->text(),
                       QStringLiteral("item needs %1, has %2").arg(needed).arg(area.width()));
    }
}

} // namespace

QStringList clippedTexts(QWidget* window)
{
    // Polishing applies the style's and style sheet's fonts, which must be in place before
    // anything is measured.
    window->ensurePolished();
    Report report(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Menus come before the visibility test because a closed menu is hidden and would be
        // skipped. Its bounds come from sizeHint(), since a menu that has not popped up need not
        // have its final size yet.
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->ensurePolished();
            menuActions(report, menu, QRect(QPoint(), menu->sizeHint()), menu->actions(),
                        [menu](QAction* a) { return menu->actionGeometry(a); });
            continue;
        }
        if (!w->isVisibleTo(window))
            continue;
        // The first matching type wins, and a widget that matches none, such as an edit field, is
        // passed over. Header views turn up here as children of their item views.
        if (auto* bar = qobject_cast<QMenuBar*>(w))
            menuActions(report, bar, bar->rect(), bar->actions(),
                        [bar](QAction* a) { return bar->actionGeometry(a); });
        else if (auto* l = qobject_cast<QLabel*>(w))
            label(report, l);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            pushButton(report, b);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            indicatorButton(report, check, QStyle::SE_CheckBoxContents);
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            indicatorButton(report, radio, QStyle::SE_RadioButtonContents);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            groupBox(report, g);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            comboBox(report, c);
        else if (auto* h = qobject_cast<QHeaderView*>(w))
            header(report, h);
    }
    return report.lines();
}

} // namespace pxn::test
