/*
 * Splits text in a single left-to-right scan.
 */
#include "shell/SplitRule.h"

namespace pxn {

QStringList splitPieces(const QString& text, const QString& separator)
{
    // indexOf finds an empty separator at from itself, so the loop below would never advance.
    if (separator.isEmpty())
        return {text};
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(separator, from); at >= 0;
         at = text.indexOf(separator, from)) {
        if (at > from)
            pieces.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    pieces.append(text.mid(from));
    return pieces;
}

} // namespace pxn
