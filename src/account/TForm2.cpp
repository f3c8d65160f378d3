#include "account/TForm2.h"

#include "shell/AppContext.h"

namespace pxn {

TForm2::TForm2(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_context(context)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(m_context.texts()(QStringLiteral("帐户注册"), QStringLiteral("Register")));
}

} // namespace pxn
