/*
 * Hands an address to the desktop only after isWebAddress accepts it; a refused address and a
 * failed opening each return false with their own text.
 */
#include "platform/desktop/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace pxn {

bool DesktopUrlOpener::openUrl(const QString& url, QString* error)
{
    if (!isWebAddress(url)) {
        if (error)
            *error = QStringLiteral("not an http or https address: ") + url;
        return false;
    }
    if (QDesktopServices::openUrl(QUrl(url)))
        return true;
    if (error)
        *error = QStringLiteral("no browser opened ") + url;
    return false;
}

} // namespace pxn
