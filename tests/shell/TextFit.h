#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace pxn::test {

// Measures, with the font each control draws with and the text area its
// style gives it, whether every fixed text of a window is shown whole: inside
// its control, inside the control's parent and clear of the visible controls
// beside it. Run-time texts (elided labels, item views, edits) are left out
// except for the height of a line. Returns one line per text that does not fit.
QStringList clippedTexts(QWidget* window);

} // namespace pxn::test
