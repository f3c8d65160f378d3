#include "account/TForm3.h"

#include "shell/AppContext.h"

namespace pxn {

TForm3::TForm3(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(
        m_context.texts()(QStringLiteral("帐户充值"), QStringLiteral("Top Up by Pre-paid cards")));
}

} // namespace pxn
