#include "account/TForm2.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

namespace pxn {

TForm2::TForm2(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags | Qt::WindowStaysOnTopHint), m_context(context)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(m_context.texts()(QStringLiteral("帐户注册"), QStringLiteral("Register")));
}

} // namespace pxn
