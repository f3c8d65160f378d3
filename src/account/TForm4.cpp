#include "account/TForm4.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

namespace pxn {

TForm4::TForm4(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), m_context(context)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(
        m_context.texts()(QStringLiteral("修改密码"), QStringLiteral("Update Password")));
}

} // namespace pxn
