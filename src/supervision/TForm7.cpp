#include "supervision/TForm7.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

namespace pxn {

TForm7::TForm7(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags | Qt::WindowStaysOnTopHint), m_context(context)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(
        m_context.texts()(QStringLiteral("高级设置"), QStringLiteral("Advanced settings")));
    setFixedSize(562, 388);
}

} // namespace pxn
