#pragma once

#include "shell/CatalogueUrl.h"
#include "shell/StepOutcome.h"

#include <QObject>
#include <QString>
#include <stdexcept>

namespace pxn {

struct AppContext;
class LineCatalogue;
class LineListView;
struct MainControls;

// Raised when the remembered selection cannot be restored: a registry value
// that is no decimal number, or an area index beyond the areas.
class SelectionRestoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The catalogue's selectors of the main window: the area selectors AreaTxt2
// and AreaTxt, the line selector IPAddrTxt, the area bar, the refresh and the
// selection remembered in the registry.
class LineSelectors final : public QObject
{
    Q_OBJECT
public:
    LineSelectors(AppContext& context, MainControls& window, LineListView& list);

    // Rebuilds the selectors and restores the remembered selection; throws
    // SelectionRestoreError or RegistryError, leaving the selectors as far as
    // it got.
    void loadarealist();
    // The same rebuild with the area index of the line search; throws
    // SelectionRestoreError when that index selects no area.
    void loadarealist2();
    void AreaTxtChange();
    void N14Click();       // refresh
    void flushlineClick(); // refresh with the fixed view token
    // The first show's catalogue step: loadarealist, and when that fails the
    // first area through the area change (its selector moved without its
    // signal, so the change runs once). Done unless the fall-back failed too.
    StepOutcome loadCatalogueOrFirstArea();
    // Opens the area the first showing opens (the title zz).
    StepOutcome showRememberedArea();
    // Writes the selection to the registry; errors are ignored.
    void saveSelection();

    // The record of (area, line) in the current catalogue, empty when none.
    QString recordOf(const QString& area, const QString& line) const;

private:
    void refresh(CataloguePage page, const QString& viewStr, const std::optional<QString>& user);
    void fillAreaSelectors();
    void appendSelectedAreaTitle();
    const LineCatalogue& catalogue() const;

    AppContext& m_context;
    MainControls& m_window;
    LineListView& m_list;
};

} // namespace pxn
