/*
 * Sets the application's style and font, and warns in the log when the font cannot be had.
 */
#include "shell/ClientLook.h"

#include "shell/ClientStyle.h"
#include "shell/LogCategories.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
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
    // QApplication takes ownership of the style.
    QApplication::setStyle(new ClientStyle);
    // where the system has no such font (Windows), the program brings its own
    const QString shipped =
        QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/wqy-microhei.ttc");
    // A missing file is no error, as the system may have the font; only a file that fails to load
    // is logged.
    if (QFileInfo::exists(shipped) && QFontDatabase::addApplicationFont(shipped) < 0)
        qCWarning(lcShell) << "the font file" << shipped << "cannot be read";
    const QFont font = clientFont();
    // QFontInfo tells the family really matched, which differs from the requested one when Qt had
    // to substitute.
    if (QFontInfo(font).family() != font.family())
        qCWarning(lcShell) << "the font" << font.family()
                           << "is missing (Debian package fonts-wqy-microhei): texts may not fit"
                           << "their places";
    QApplication::setFont(font);
}

} // namespace pxn
