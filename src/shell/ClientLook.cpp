#include "shell/ClientLook.h"

#include "shell/ClientStyle.h"
#include "shell/LogCategories.h"

#include <QApplication>
#include <QFontInfo>

namespace pxn {

QFont clientFont()
{
    QFont font(QString::fromLatin1(kClientFontFamily));
    font.setPixelSize(kClientFontPixels);
    return font;
}

void applyClientLook()
{
    QApplication::setStyle(new ClientStyle);
    const QFont font = clientFont();
    if (QFontInfo(font).family() != font.family())
        qCWarning(lcShell) << "the font" << font.family()
                           << "is missing (Debian package fonts-wqy-microhei): texts may not fit"
                           << "their places";
    QApplication::setFont(font);
}

} // namespace pxn
