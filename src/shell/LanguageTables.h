#pragma once

#include "shell/Language.h"

#include <QList>

class QWidget;

namespace pxn {

struct AppContext;

// One relabelled control: its object name (a column of it for the line list).
struct LabelRow
{
    QString control;
    MessageText text;
    int column = -1;
};

const QList<LabelRow>& loginDialogRows();
const QList<LabelRow>& mainWindowRows();

inline const QString kTitleSimplified = QStringLiteral("远帆IP代理 6.7");
inline const QString kTitleEnglish = QStringLiteral("PXN Network Client 6.7");

// Items of the language selector, in order; index 0, 1, 2 is LanguageId 1, 2, 3.
QStringList languageItems();

// The language change of the selector: sets LanguageId and the application
// title, and relabels the login dialog (may be null) and the main window
// (may be null). An index outside 0 to 2 does nothing.
void applyLanguageChoice(AppContext& context, int itemIndex, QWidget* loginDialog,
                         QWidget* mainWindow);

// Sets the text of a control found by object name under root: labels, buttons,
// group boxes, menus and actions, the shown item of a combo box, or a header
// column of an item view. False when no such control exists.
bool setControlText(QWidget* root, const QString& control, const QString& text, int column = -1);

} // namespace pxn
