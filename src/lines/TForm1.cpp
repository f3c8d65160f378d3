#include "lines/TForm1.h"

#include "shell/AppContext.h"

namespace pxn {

TForm1::TForm1(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(m_context.texts()(QStringLiteral("速度测试"), QStringLiteral("Test Speed")));
    setFixedSize(254, 205);
}

} // namespace pxn
