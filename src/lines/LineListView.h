#pragma once

#include "lines/AreaBar.h"
#include "lines/LineListModel.h"

#include <QObject>
#include <QPersistentModelIndex>

class QAction;

namespace pxn {

struct AppContext;
class LineCatalogue;
class LineSelectors;
struct MainControls;

// The line list vt1 of the main window: fills from an area, the name search,
// the explicit sorts, and the tie between its focused row and the line
// selector IPAddrTxt.
class LineListView final : public QObject
{
    Q_OBJECT
public:
    LineListView(AppContext& context, MainControls& window);

    LineListModel& model() { return *m_model; }
    const LineListModel& model() const { return *m_model; }
    AreaBar& areaBar() { return m_areaBar; }
    // The search rebuilds the selectors through them.
    void setSelectors(LineSelectors* selectors) { m_selectors = selectors; }

    // Handlers
    void AreaTxt2Change();
    void areatitleClick(int title);
    void linenamesearchClick();
    void vt1HeaderClick(int column);
    void vt1Click();
    void vt1DblClick() { vt1Click(); }
    void vt1KeyPress(); // Enter

    // Stars or unstars the row's line and stores the stars at once.
    void setFavourite(int row, bool starred);
    // The line menu's star entry: it acts on the row under the mouse (the
    // focused row when the menu opens elsewhere) and shows its star.
    void attachFavouriteAction(QAction* action);

    // The focused row, invalid when there is none.
    QModelIndex focusedRow() const;

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortDirection() const { return m_sortDirection; }
    // Sets the header's sort column and direction without sorting.
    void setSortState(int column, Qt::SortOrder direction);
    // Sorts the rows by the header's column and direction.
    void sortRows();

signals:
    // A header click has sorted the rows.
    void headerSorted();
    // Enter in the list: the connect command.
    void connectRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool batchTestBusy();
    void fillFromSelectedArea(const QString& nameFilter, bool emptySearchText);
    void fillRows(const QString& area, const QString& nameFilter);
    void selectLine(const QString& name);
    const LineCatalogue& catalogue() const;
    // A left click on a row's star turns it.
    void starClicked(const QEvent* event);

    AppContext& m_context;
    MainControls& m_window;
    LineListModel* m_model = nullptr;
    AreaBar m_areaBar;
    LineSelectors* m_selectors = nullptr;
    int m_sortColumn = LineListModel::Delay;
    Qt::SortOrder m_sortDirection = Qt::AscendingOrder;
    QPersistentModelIndex m_menuRow;
};

} // namespace pxn
