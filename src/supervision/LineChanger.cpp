/*
 * Hangs up, optionally clears browser data, picks the next row of the line list and dials it, on a
 * timer tick or a hot-key press. Both ways end in nextLine, which moves the list, the selector and
 * CurrentLineNode together. The waits keep handling messages, so other handlers can run in the
 * middle of a change: m_changing turns away a second change, and after a wait or hang-up the
 * change stops if the program is closing.
 */
#include "supervision/LineChanger.h"

#include "lines/LineListModel.h"
#include "platform/BrowserData.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "supervision/LineChangeMessages.h"
#include "vpn/Connector.h"
#include "vpn/Disconnector.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeView>

namespace pxn {

namespace {

// Only a clearing that could not be done at all stops the change; a browser
// left alone because it runs, or a file that would not go, does not.
bool cleared(BrowserDataResult result, const QString& why, const char* what)
{
    if (result != BrowserDataResult::Done)
        qCInfo(lcSupervision) << what << why;
    return result != BrowserDataResult::Refused;
}

} // namespace

LineChanger::LineChanger(AppContext& context, MainControls& window, Connector& connector,
                         Disconnector& disconnector)
    : QObject(window.mainWindow), m_context(context), m_window(window), m_connector(connector),
      m_disconnector(disconnector)
{
}

void LineChanger::showStatus(const QString& text)
{
    setFontColour(m_window.statuslabel, Qt::red);
    m_window.statuslabel->setText(text);
}

bool LineChanger::DeleteIECookies()
{
    BrowserData* data = m_context.browserData;
    if (!data)
        return true;
    QString why;
    // cleared takes why by reference, so it sees the reason the call has just written, in whatever
    // order the arguments are evaluated.
    if (!cleared(data->endBrowserSession(&why), why, "ending the browser session:"))
        return false;
    why.clear();
    return cleared(data->deleteCookies(&why), why, "clearing the cookies:");
}

bool LineChanger::DeleteIECache()
{
    BrowserData* data = m_context.browserData;
    if (!data)
        return true;
    QString why;
    return cleared(data->deleteCache(&why), why, "clearing the cache:");
}

bool LineChanger::cleanBrowserData()
{
    // A refusal never goes away while this process runs: the change goes on
    // without the clearing instead of hanging up for good.
    QString why;
    if (m_context.browserData && !m_context.browserData->available(&why)) {
        skipClearing(why);
        return true;
    }
    showStatus(m_context.texts()(kCleaningStatus));
    if (!m_context.clock.DelayWithMessages(1000))
        return false;
    // A refusal at the cookies leaves the cache untouched too. It is not a failure of this method,
    // whose false means only that the program is closing.
    if (!DeleteIECookies() || !DeleteIECache())
        skipClearing(QString());
    return !m_context.clock.closing();
}

void LineChanger::skipClearing(const QString& why)
{
    if (m_skipSaid)
        return;
    m_skipSaid = true;
    qCInfo(lcSupervision) << "browser data is not cleared on line changes:" << why;
    showStatus(m_context.texts()(kCleaningSkipped) + why);
}

void LineChanger::autochangelineTimer()
{
    const ClientState& state = m_context.state;
    Clock& clock = m_context.clock;
    if (state.AutoChangeEnabled != kSettingOn || clock.closing() || m_changing)
        return;
    const QScopedValueRollback changing(m_changing, true);
    showStatus(m_context.texts()(kNextLineStatus));
    if (!clock.DelayWithMessages(1000))
        return;
    m_disconnector.btn_disconn2Click();
    if (clock.closing())
        return;
    // Here the clearing comes after the hang-up; the one-key change clears first and hangs up
    // afterwards.
    if (state.AutoChangeCleanCache == kSettingOn && !cleanBrowserData())
        return;
    nextLine();
}

void LineChanger::onechangelineClick()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    Clock& clock = m_context.clock;
    // presses while a change runs, the key's own auto-repeat among them, are
    // no request for another change
    if (clock.closing() || m_changing)
        return;
    // While this timer is active the lock-out holds: the press gets a warning and does not restart
    // the timer.
    if (w.onechangetime->isActive()) {
        m_context.messageBoxes.show(w.mainWindow,
                                    {m_context.applicationTitle, m_context.texts()(kChangeTooOften),
                                     MessageIcon::Warning, MessageButtons::Ok});
        return;
    }
    if (state.HotKeyEnabled == kSettingOn) {
        const QScopedValueRollback changing(m_changing, true);
        showStatus(m_context.texts()(kNextLineStatus));
        if (!clock.DelayWithMessages(2000))
            return;
        if (state.HotKeyCleanCache == kSettingOn && !cleanBrowserData())
            return;
        w.vt1->setFocus();
        // without a focused row the change goes on from the connected line
        if (w.vt1->currentIndex().isValid())
            state.CurrentLineNode = QPersistentModelIndex(w.vt1->currentIndex());
        m_disconnector.btn_disconn2Click();
        if (clock.closing())
            return;
        nextLine();
        if (clock.closing())
            return;
    }
    // Started even when the hot key is switched off or nextLine caught a failed dial; a change
    // broken off by closing does not get here.
    w.onechangetime->start();
}

void LineChanger::onechangetimeTimer()
{
    // the lock-out holds for this wait too: about 27 s after the change
    if (!m_context.clock.DelayWithMessages(12000))
        return;
    m_window.onechangetime->stop();
}

void LineChanger::HotKeyDown(quint16 /*id*/)
{
    m_window.onechangeline->trigger();
}

// Compares names from the top, so the first of several equal names wins. An invalid result makes
// nextRow start at row 0.
QModelIndex LineChanger::rowOfSelectedLine() const
{
    const auto* lines = qobject_cast<const LineListModel*>(m_window.vt1->model());
    const QString name = m_window.IPAddrTxt->currentText();
    if (!lines || name.isEmpty())
        return {};
    for (int row = 0; row < lines->rowCount(); ++row)
        if (lines->row(row).name == name)
            return lines->index(row, 0);
    return {};
}

// Looks from the row after current to the end, then from the top. With 5 rows of which 1 and 3 are
// starred and the favourites switch on, row 1 leads to 3 and row 3 back to 1; a lone starred row
// leads to itself.
int LineChanger::nextRow(const QModelIndex& current) const
{
    QAbstractItemModel* model = m_window.vt1->model();
    const int count = model->rowCount();
    const auto* lines = qobject_cast<const LineListModel*>(model);
    bool starredOnly = false;
    if (lines && m_context.state.FavouritesOnly == kSettingOn)
        for (int row = 0; row < count && !starredOnly; ++row)
            starredOnly = lines->isFavourite(row);
    const auto allowed = [&](int row) {
        return !starredOnly || lines->isFavourite(row);
    };

    const int from = current.isValid() ? current.row() + 1 : 0;
    for (int row = from; row < count; ++row)
        if (allowed(row))
            return row;
    for (int row = 0; row < count; ++row)
        if (allowed(row))
            return row;
    // Reached only with an empty list, because starredOnly is set only when at least one row is
    // starred.
    return 0;
}

void LineChanger::nextLine()
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    Clock& clock = m_context.clock;
    QAbstractItemModel* model = w.vt1->model();
    const int count = model ? model->rowCount() : 0;
    if (count == 0)
        return; // nothing to dial

    try {
        if (count > 1) {
            // a connect made from the selector alone recorded no row: the
            // selector's line is the current one then
            QModelIndex current = state.CurrentLineNode;
            // A persistent index turns invalid when its row is removed, and one from another model
            // would give a row number with no meaning in this one.
            if (!current.isValid() || current.model() != model)
                current = rowOfSelectedLine();
            const int next = nextRow(current);
            const QModelIndex node = model->index(next, 0);
            state.CurrentLineNode = QPersistentModelIndex(node);
            w.vt1->setCurrentIndex(node);

            const auto* lines = qobject_cast<const LineListModel*>(model);
            const QString name = lines ? lines->row(next).name : model->data(node).toString();
            w.IPAddrTxt->setCurrentIndex(w.IPAddrTxt->findText(name));
        }
        if (!clock.DelayWithMessages(2000))
            return;
        m_connector.btn_conn2Click();
    } catch (...) {
        // Caught here so that a failed dial does not escape into the timer or hot-key handler that
        // asked for the change.
        qCInfo(lcSupervision) << "the line change failed:" << currentExceptionText();
    }
}

} // namespace pxn
