#include "account/TForm4.h"

#include "shell/AppContext.h"

namespace pxn {

TForm4::TForm4(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(
        m_context.texts()(QStringLiteral("修改密码"), QStringLiteral("Update Password")));
}

} // namespace pxn
