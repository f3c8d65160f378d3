#include "account/TForm3.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

namespace pxn {

TForm3::TForm3(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), m_context(context)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(
        m_context.texts()(QStringLiteral("帐户充值"), QStringLiteral("Top Up by Pre-paid cards")));
}

} // namespace pxn
