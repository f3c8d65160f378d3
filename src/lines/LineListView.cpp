/*
 * Ties the tree view, the area and line selectors, the search field and the stored favourites to
 * one LineListModel. An area choice, a title click and a search each stop if batchTestBusy reports
 * a running test, and otherwise end in fillRows, which replaces the rows. Mouse and Enter key
 * events arrive through eventFilter, which passes them to the handlers. A star changes in the
 * model first and is then saved with the whole set. Sorting uses the stored column and direction,
 * so setSortState has to come before sortRows.
 */
#include "lines/LineListView.h"

#include "shell/LineCatalogue.h"
#include "lines/FavouriteLines.h"
#include "lines/LineListDelegate.h"
#include "lines/LineMessages.h"
#include "lines/LineRows.h"
#include "lines/LineSelectors.h"
#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <exception>

namespace pxn {

namespace {

bool isEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // Return is the main key and Enter the one on the number pad; both count.
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isButton(const QEvent* event, Qt::MouseButton button)
{
    // The type is checked before the cast, because only mouse events may be read as QMouseEvent.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == button;
    default:
        return false;
    }
}

bool isLeftButton(const QEvent* event, QEvent::Type type)
{
    return event->type() == type &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

} // namespace

LineListView::LineListView(AppContext& context, MainControls& window)
    : QObject(window.mainWindow), m_context(context), m_window(window)
{
    QTreeView* vt1 = m_window.vt1;
    m_model = new LineListModel(this);
    const QString headers[] = {QStringLiteral("线路名称"), QStringLiteral("延时(ms)"),
                               QStringLiteral("在线率"), QStringLiteral("L2TP"),
                               LineListModel::kStarred};
    for (int column = 0; column < LineListModel::ColumnCount; ++column)
        m_model->setHeaderData(column, Qt::Horizontal, headers[column]);

    // The model has to be set before the header is arranged, since the sections come from its
    // columns, and before the selection model is connected below, since setModel installs a new
    // one.
    vt1->setModel(m_model);
    vt1->setItemDelegate(new LineListDelegate(vt1));
    // With sorting enabled the view would also sort by itself on a header click, beside
    // vt1HeaderClick.
    vt1->setSortingEnabled(false); // rows are sorted only on request
    vt1->setSelectionBehavior(QAbstractItemView::SelectRows);
    vt1->setSelectionMode(QAbstractItemView::SingleSelection);
    vt1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vt1->setAllColumnsShowFocus(true);
    vt1->setUniformRowHeights(true);

    QHeaderView* header = vt1->header();
    header->setFixedHeight(22);
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // the star's column is narrower than a header's usual least width
    header->setMinimumSectionSize(20);
    // Indexed by the model's column number, so the last width, 24, belongs to the star although it
    // is shown first.
    const int widths[] = {150, 80, 70, 55, 24};
    for (int column = 0; column < LineListModel::ColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    // the star stands before the name
    header->moveSection(header->visualIndex(LineListModel::Favourite), 0);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_sortColumn, m_sortDirection);
    connect(header, &QHeaderView::sectionClicked, this, &LineListView::vt1HeaderClick);

    m_model->setFavourites(FavouriteLines::load(m_context.registry));
    m_model->favouriteToolTip = [this] {
        return m_context.texts()(kFavouriteColumnTip);
    };

    // Follows the current row however it changes, by mouse, keyboard or code, so the painted focus
    // needs no help from the event handlers.
    connect(vt1->selectionModel(), &QItemSelectionModel::currentChanged, m_model,
            [this](const QModelIndex& current) { m_model->setFocusedRow(current); });
    vt1->installEventFilter(this);
    // Mouse events go to the viewport and key events to the view itself, so both need the filter.
    vt1->viewport()->installEventFilter(this);
    m_window.linenametxt->installEventFilter(this);

    connect(m_window.AreaTxt2, &QComboBox::activated, this, &LineListView::AreaTxt2Change);
    connect(m_window.linenamesearch, &QPushButton::clicked, this,
            &LineListView::linenamesearchClick);
}

const LineCatalogue& LineListView::catalogue() const
{
    // Static, so that the returned reference stays valid when no catalogue is loaded.
    static const LineCatalogue none;
    return m_context.state.LineCatalogue ? *m_context.state.LineCatalogue : none;
}

// Answers true only after telling the user, so callers simply return and show nothing themselves.
bool LineListView::batchTestBusy()
{
    if (!m_context.state.BatchTestRunning)
        return false;
    m_context.messageBoxes.show(m_window.mainWindow,
                                {m_context.applicationTitle, m_context.texts()(kBatchTestBusy),
                                 MessageIcon::Information, MessageButtons::Ok});
    return true;
}

void LineListView::fillRows(const QString& area, const QString& nameFilter)
{
    const Texts texts = m_context.texts();
    // The texts are fixed at the time of the fill; rows keep this wording until they are filled
    // again.
    const L2tpTexts l2tp{texts(kL2tpSupported), texts(kL2tpUnsupported)};
    m_model->setRows(lineRows(catalogue(), area, l2tp, m_context.settings.decoder, nameFilter));
}

// Fills the list and the line selector from the area chosen in the combo box. The name filter
// narrows only the list; the selector receives the area's names unfiltered.
void LineListView::fillFromSelectedArea(const QString& nameFilter, bool emptySearchText)
{
    // The area now comes from the combo box, so the title clicked before loses its highlight.
    m_areaBar.setHighlighted(m_areaBar.xz(), false);
    const QString area = m_window.AreaTxt2->currentText();
    fillRows(area, nameFilter);
    const QStringList lines = catalogue().lineNames(area);
    QComboBox* selector = m_window.IPAddrTxt;
    selector->clear();
    // An area without lines leaves the selector empty and the search text as it was.
    if (lines.isEmpty())
        return;
    selector->addItems(lines);
    selector->setCurrentIndex(0);
    if (emptySearchText)
        m_window.linenametxt->clear();
}

void LineListView::AreaTxt2Change()
{
    if (batchTestBusy())
        return;
    fillFromSelectedArea({}, true);
}

void LineListView::areatitleClick(int title)
{
    if (!m_areaBar.contains(title) || batchTestBusy())
        return;
    // The old title must lose its highlight before setXz replaces the number by which it is found.
    m_areaBar.setHighlighted(m_areaBar.xz(), false);
    m_model->clear();
    m_areaBar.setHighlighted(title, true);
    m_areaBar.setXz(title);
    fillRows(m_areaBar.titles().at(title).caption, {});
}

void LineListView::linenamesearchClick()
{
    if (batchTestBusy())
        return;
    ClientState& state = m_context.state;
    // Taken before loadarealist2 runs, so it is the area from which the user started the search.
    state.SavedAreaIndex = m_window.AreaTxt2->currentIndex();
    if (m_selectors) {
        try {
            m_selectors->loadarealist2();
        } catch (const std::exception&) {
            m_context.messageBoxes.show(m_window.mainWindow,
                                        {m_context.applicationTitle,
                                         m_context.texts()(kSelectionRestoreFailed),
                                         MessageIcon::Error, MessageButtons::Ok});
            // After a failure the rows are not refilled.
            return;
        }
    }
    // The search text is kept, so the user can refine it and search again.
    fillFromSelectedArea(m_window.linenametxt->text(), false);
    if (m_model->rowCount() == 0)
        return;
    state.PreviousLineNode = m_model->index(0, 0);
    // The fill has put the selector on the area's first line; this moves it to the first hit.
    selectLine(m_model->row(0).name);
}

void LineListView::selectLine(const QString& name)
{
    // An unknown name gives -1 from findText, which leaves the selector without a choice.
    m_window.IPAddrTxt->setCurrentIndex(
        m_window.IPAddrTxt->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QModelIndex LineListView::focusedRow() const
{
    return m_window.vt1->currentIndex();
}

void LineListView::vt1Click()
{
    const QModelIndex focused = focusedRow();
    // Without a focused row, as after a fill, a click falls back to the selector's first line and
    // the label stays as it is.
    if (!focused.isValid()) {
        m_window.IPAddrTxt->setCurrentIndex(0);
        return;
    }
    const QString name = m_model->row(focused.row()).name;
    if (name.isEmpty())
        return;
    selectLine(name);
    // The name is read back from the selector, so the label shows what was really chosen there.
    m_window.linelabel->setText(m_context.texts()(kLinePrefix) + m_window.IPAddrTxt->currentText());
}

void LineListView::vt1KeyPress()
{
    emit connectRequested();
}

void LineListView::setFavourite(int row, bool starred)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The model is changed first, because the save writes its complete set of names, not a single
    // change.
    m_model->setFavourite(m_model->row(row).name, starred);
    FavouriteLines::save(m_context.registry, m_model->favourites());
}

void LineListView::attachFavouriteAction(QAction* action)
{
    action->setCheckable(true);
    // before the menu shows: the menu pops up only once the event loop runs
    connect(m_window.vt1, &QWidget::customContextMenuRequested, action,
            [this, action](const QPoint& pos) {
                // A menu opened over empty space finds no row under the position and then applies
                // to the focused row.
                QModelIndex row = m_window.vt1->indexAt(pos);
                if (!row.isValid())
                    row = focusedRow();
                // Remembered for the trigger, because a right click does not move the focus and
                // the menu's row may differ from the focused one.
                m_menuRow = row;
                action->setEnabled(row.isValid());
                // Setting the check mark does not emit triggered, so preparing the menu saves
                // nothing.
                action->setChecked(row.isValid() && m_model->isFavourite(row.row()));
            });
    // The action has already flipped its check mark when this runs, so checked is the state the
    // user wants.
    connect(action, &QAction::triggered, this, [this](bool checked) {
        if (m_menuRow.isValid())
            setFavourite(m_menuRow.row(), checked);
    });
}

void LineListView::starClicked(const QEvent* event)
{
    if (!isLeftButton(event, QEvent::MouseButtonRelease))
        return;
    // The filter sees the viewport's events, so the position is already in the coordinates that
    // indexAt expects.
    const QPoint at = static_cast<const QMouseEvent*>(event)->position().toPoint();
    const QModelIndex cell = m_window.vt1->indexAt(at);
    if (cell.isValid() && cell.column() == LineListModel::Favourite)
        setFavourite(cell.row(), !m_model->isFavourite(cell.row()));
}

// Records the order and shows it in the header without moving a row; sortRows applies it.
void LineListView::setSortState(int column, Qt::SortOrder direction)
{
    m_sortColumn = column;
    m_sortDirection = direction;
    m_window.vt1->header()->setSortIndicator(column, direction);
}

void LineListView::sortRows()
{
    m_model->sort(m_sortColumn, m_sortDirection);
}

void LineListView::vt1HeaderClick(int column)
{
    // the direction turns on every click, also when the column changes
    setSortState(column,
                 m_sortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Reads the pair stored just above, so a first click on a column after an ascending sort puts
    // it in descending order.
    sortRows();
    emit headerSorted();
}

// Returning true ends the event here; everything else is passed on, so the view still handles left
// clicks itself.
bool LineListView::eventFilter(QObject* watched, QEvent* event)
{
    QTreeView* vt1 = m_window.vt1;
    if (watched == vt1->viewport()) {
        // The right button only opens the context menu (its own event): the
        // focused row and the selection stay.
        if (isButton(event, Qt::RightButton))
            return true;
        // the view has moved the focus on the press already; a click on the
        // star also chooses the row's line
        starClicked(event);
        // A double click arrives as press, release, double click and release, so vt1Click has
        // chosen the line before vt1DblClick runs.
        if (isLeftButton(event, QEvent::MouseButtonRelease))
            vt1Click();
        else if (isLeftButton(event, QEvent::MouseButtonDblClick))
            vt1DblClick();
    } else if (watched == vt1 && isEnter(event)) {
        // The key is consumed, so the view does not act on Enter a second time.
        vt1KeyPress();
        return true;
    } else if (watched == m_window.linenametxt && isEnter(event)) {
        linenamesearchClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pxn
