/*
 * Splits URL-encoded text at '&' and '=' first, then turns escapes into bytes, and reads the bytes
 * in the code page last. An escaped "%26" thus stays inside its value, and a character spread over
 * several escapes is decoded whole.
 */
#include "UrlEncoded.h"

namespace pxn::sim {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray percentDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    // "%41+%4" gives "A %4": the last escape lacks a second digit, so its characters are copied
    // unchanged.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0 &&
                   hexValue(text.at(i + 2)) >= 0) {
            out.append(char(hexValue(text.at(i + 1)) << 4 | hexValue(text.at(i + 2))));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

Fields parseUrlEncoded(QByteArrayView text, const CodePage& codePage)
{
    Fields fields;
    qsizetype start = 0;
    // start equals the size for empty text or after a trailing '&'; that last piece is empty and
    // skipped, and end + 1 then ends the loop.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('&', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView piece = text.sliced(start, end - start);
        if (!piece.isEmpty()) {
            // Only the first '=' splits, so "a=b=c" has the value "b=c".
            const qsizetype eq = piece.indexOf('=');
            const QByteArrayView name = eq < 0 ? piece : piece.first(eq);
            const QByteArrayView value = eq < 0 ? QByteArrayView() : piece.sliced(eq + 1);
            fields.append(
                {codePage.decode(percentDecode(name)), codePage.decode(percentDecode(value))});
        }
        start = end + 1;
    }
    return fields;
}

QString fieldValue(const Fields& fields, const QString& name)
{
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        if (fields.at(i).name == name)
            return fields.at(i).value;
    }
    return {};
}

} // namespace pxn::sim
