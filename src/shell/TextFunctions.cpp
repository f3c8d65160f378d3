/*
 * Both helpers return a new string and leave their argument unchanged.
 */
#include "shell/TextFunctions.h"

#include <QCryptographicHash>

namespace pxn {

QString Md5Hex(const QString& text)
{
    // UTF-8 keeps the digest independent of the system's locale.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex()).toLower();
}

QString removeblanks(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

} // namespace pxn
