#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace pxn::sim {

struct Field
{
    QString name;
    QString value;
};
using Fields = QList<Field>; // in the order they arrived

// "%XX" becomes the byte, '+' a space; anything else, also a broken escape,
// stays as it is.
QByteArray percentDecode(QByteArrayView text);

// Query strings and form bodies: pieces separated by '&' (empty pieces, as in
// "a=1&&b=2", are skipped), each "name=value" or a bare name; names and values
// are percent-decoded, then read in the code page.
Fields parseUrlEncoded(QByteArrayView text, const CodePage& codePage);

// The value a PHP page would see: the last field of that name, or empty.
QString fieldValue(const Fields& fields, const QString& name);

} // namespace pxn::sim
