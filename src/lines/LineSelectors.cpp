/*
 * Keeps the area selectors, the line selector and the area bar in step with the catalogue held in
 * m_context.state. A refresh fetches a catalogue text, replaces the shared catalogue, rebuilds the
 * selectors through loadarealist and then has LineListView react to the area change. The
 * remembered selection travels as two index texts in the registry, read by loadarealist and
 * written by saveSelection. Because loadarealist can throw half-way, its callers here either
 * report the failure or fall back to the first area.
 */
#include "lines/LineSelectors.h"

#include "lines/LineListView.h"
#include "lines/LineMessages.h"
#include "lines/LineRecord.h"
#include "platform/Registry.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/LineCatalogue.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>

namespace pxn {

namespace {

const QString kSelectionKey = QStringLiteral("\\SOFTWARE\\pxnvpnclient");
const QString kAreaValue = QStringLiteral("AREACombobox2");
const QString kLineValue = QStringLiteral("IPCombobox2");
constexpr RegistryHive kHive = RegistryHive::LocalMachine;

// New items leave the selector without a selection.
void setItems(QComboBox* selector, const QStringList& items)
{
    selector->clear();
    selector->addItems(items);
    // QComboBox makes the first item current when an empty box is filled, so that selection is
    // taken back here.
    selector->setCurrentIndex(-1);
}

// An index outside the items selects nothing.
void selectIndex(QComboBox* selector, int index)
{
    selector->setCurrentIndex(index >= 0 && index < selector->count() ? index : -1);
}

// A missing, empty or "-1" value means the first entry.
int rememberedIndex(Registry& registry, const QString& name)
{
    const std::optional<QString> text = registry.readText(kHive, kSelectionKey, name);
    if (!text || text->isEmpty() || *text == QLatin1String("-1"))
        return 0;
    // An index such as 99 or -5 passes and is left to selectIndex; a text like "3a" throws.
    const std::optional<qint32> index = decimalInteger(*text);
    if (!index)
        throw SelectionRestoreError("the remembered " + name.toStdString() +
                                    " is not a decimal number");
    return *index;
}

} // namespace

LineSelectors::LineSelectors(AppContext& context, MainControls& window, LineListView& list)
    : QObject(window.mainWindow), m_context(context), m_window(window), m_list(list)
{
    m_list.setSelectors(this);
    // activated fires on user choices only, so the setCurrentIndex calls in loadarealist do not
    // run AreaTxtChange, which would replace the restored line with the first one.
    connect(m_window.AreaTxt, &QComboBox::activated, this, &LineSelectors::AreaTxtChange);
    if (auto* refresh = m_window.mainWindow->findChild<QAction*>(QStringLiteral("N14")))
        connect(refresh, &QAction::triggered, this, &LineSelectors::N14Click);
}

const LineCatalogue& LineSelectors::catalogue() const
{
    // Static because a reference is returned: until a catalogue is loaded, callers read this empty
    // one and need no null check.
    static const LineCatalogue none;
    return m_context.state.LineCatalogue ? *m_context.state.LineCatalogue : none;
}

QString LineSelectors::recordOf(const QString& area, const QString& line) const
{
    return catalogue().record(area, line);
}

void LineSelectors::fillAreaSelectors()
{
    const QStringList areas = catalogue().areaNames();
    setItems(m_window.AreaTxt2, areas);
    setItems(m_window.AreaTxt, areas);
    m_window.IPAddrTxt->clear();

    AreaBar& bar = m_list.areaBar();
    bar.clear();
    for (const QString& area : areas)
        bar.addTitle(area);
    if (!areas.isEmpty()) {
        bar.setZz(0);
        bar.setXz(0);
    }
}

void LineSelectors::appendSelectedAreaTitle()
{
    // An out-of-range index has become -1 by now: with 4 areas, a remembered 7 ends here as a
    // throw, after the selectors were already filled.
    if (m_window.AreaTxt2->currentIndex() < 0)
        throw SelectionRestoreError("no area is selected");
    AreaBar& bar = m_list.areaBar();
    // The selected area gets a further title besides the ones fillAreaSelectors added, and both
    // bar marks move from 0 to it.
    const int title = bar.addTitle(m_window.AreaTxt2->currentText());
    bar.setZz(title);
    bar.setXz(title);
}

void LineSelectors::loadarealist()
{
    fillAreaSelectors();

    Registry& registry = m_context.registry;
    registry.createKey(kHive, kSelectionKey);
    const int area = rememberedIndex(registry, kAreaValue);
    selectIndex(m_window.AreaTxt, area);
    selectIndex(m_window.AreaTxt2, area);
    // The line names depend on the area, so AreaTxt2 must be set before they are looked up, and
    // the line index can be applied only once they are in the box.
    setItems(m_window.IPAddrTxt, catalogue().lineNames(m_window.AreaTxt2->currentText()));
    selectIndex(m_window.IPAddrTxt, rememberedIndex(registry, kLineValue));

    appendSelectedAreaTitle();
    m_window.com_game->clear();
}

void LineSelectors::loadarealist2()
{
    fillAreaSelectors();
    selectIndex(m_window.AreaTxt2, m_context.state.SavedAreaIndex);
    setItems(m_window.IPAddrTxt, catalogue().lineNames(m_window.AreaTxt2->currentText()));
    appendSelectedAreaTitle();
    m_window.com_game->clear();
}

void LineSelectors::AreaTxtChange()
{
    setItems(m_window.IPAddrTxt, catalogue().lineNames(m_window.AreaTxt->currentText()));
    // An area without lines leaves the box unselected, since selectIndex turns 0 into -1 when the
    // count is 0.
    selectIndex(m_window.IPAddrTxt, 0);
}

void LineSelectors::refresh(CataloguePage page, const QString& viewStr,
                            const std::optional<QString>& user)
{
    ClientState& state = m_context.state;
    const QString answer = m_context.http.fetchText(catalogueUrl(
        page, state.ServiceNode, state.LanguageId, viewStr, user, m_context.http.codePage()));
    if (!m_context.clock.processMessages())
        return; // the window was closed meanwhile
    // An empty answer leaves the old catalogue and the selectors as they were.
    if (answer.isEmpty()) {
        m_context.messageBoxes.show(m_window.mainWindow,
                                    {m_context.applicationTitle,
                                     m_context.texts()(kCatalogueRefreshFailed), MessageIcon::None,
                                     MessageButtons::Ok});
        return;
    }
    // Set before loadarealist, which reads it through catalogue(); it stays in place even when the
    // restore below fails.
    state.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(answer));
    try {
        loadarealist();
    } catch (const std::exception&) {
        // the list keeps the rows of the old catalogue
        m_context.messageBoxes.show(m_window.mainWindow,
                                    {m_context.applicationTitle,
                                     m_context.texts()(kSelectionRestoreFailed), MessageIcon::Error,
                                     MessageButtons::Ok});
        return;
    }
    m_list.AreaTxt2Change();
}

void LineSelectors::N14Click()
{
    refresh(CataloguePage::Flush, m_context.state.ViewStr, m_context.state.LoginUser);
}

void LineSelectors::flushlineClick()
{
    refresh(CataloguePage::List, m_context.settings.viewToken, std::nullopt);
}

StepOutcome LineSelectors::loadCatalogueOrFirstArea()
{
    const StepOutcome loaded = runStep([this] { loadarealist(); });
    if (loaded.done)
        return loaded;
    qCInfo(lcLines) << "loading the catalogue failed:" << loaded.why;
    return runStep([this] {
        {
            const QSignalBlocker blocker(m_window.AreaTxt2);
            m_window.AreaTxt2->setCurrentIndex(0);
        }
        m_list.AreaTxt2Change();
    });
}

StepOutcome LineSelectors::showRememberedArea()
{
    // After a successful loadarealist, zz is the title appended for the selected area.
    return runStep([this] { m_list.areatitleClick(m_list.areaBar().zz()); });
}

void LineSelectors::saveSelection()
{
    try {
        Registry& registry = m_context.registry;
        registry.createKey(kHive, kSelectionKey);
        // With nothing selected this writes "-1", which rememberedIndex later reads as the first
        // entry.
        registry.setValue(
            kHive, kSelectionKey, kAreaValue,
            RegistryValue::fromText(QString::number(m_window.AreaTxt2->currentIndex())));
        registry.setValue(
            kHive, kSelectionKey, kLineValue,
            RegistryValue::fromText(QString::number(m_window.IPAddrTxt->currentIndex())));
    } catch (...) {
        // a locked-down machine hive must not stop the close
        qCInfo(lcLines) << "saving the line selection failed:" << currentExceptionText();
    }
}

} // namespace pxn
