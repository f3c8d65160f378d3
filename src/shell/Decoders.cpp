/*
 * Unscrambles Base64 text by passes that exchange two leading segments and then decode, and
 * scrambles it again by undoing those steps in reverse order. The shuffled form is three such
 * passes; the layered form is four plain decodes followed by four passes, with a prefix dropped
 * halfway. Both directions read the same settings, so a change to the steps of one needs the
 * mirrored change in the other.
 */
#include "shell/Decoders.h"

namespace pxn {

namespace {

int sextet(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    // A stray character still fills its place in the group of four; it is not skipped.
    return 0;
}

// Exchanges the first two segments of length k: B + A + rest.
QString exchangeSegments(const QString& text, int k)
{
    const QString a = text.left(k);
    const QString b = text.mid(k, k);
    // With k = 3, "abcdefg" becomes "defabcg". A text no longer than k comes back unchanged, since
    // b is then empty.
    return b + a + text.mid(2 * qsizetype(k));
}

// The text that exchangeSegments turns into `target`.
QString unexchangeSegments(const QString& target, int k)
{
    const qsizetype n = target.size();
    if (n >= 2 * qsizetype(k))
        return exchangeSegments(target, k); // its own inverse
    // With k = 3, "abcde" was exchanged to "deabc"; the last 3 characters followed by the first 2
    // restore it.
    if (n > k)                              // the exchange was a rotation by k
        return target.right(k) + target.left(n - k);
    return target;
}

QString decodePass(const QString& text, int k)
{
    return DecodeBase64(exchangeSegments(text, k));
}

QString encodePass(const QString& bytes, int k)
{
    return unexchangeSegments(EncodeBase64(bytes), k);
}

} // namespace

QString DecodeBase64(const QString& text)
{
    // At most two padding signs are dropped, so that they do not decode as zero bits.
    qsizetype n = text.size();
    if (n > 0 && text.at(n - 1) == QLatin1Char('='))
        --n;
    if (n > 0 && text.at(n - 1) == QLatin1Char('='))
        --n;
    QString out;
    out.reserve(n * 3 / 4 + 2);
    const auto put = [&out](unsigned byte) { out.append(QChar(char16_t(byte & 0xFF))); };
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned v = unsigned(sextet(text.at(i))) << 18 | unsigned(sextet(text.at(i + 1))) << 12 |
                           unsigned(sextet(text.at(i + 2))) << 6 | unsigned(sextet(text.at(i + 3)));
        put(v >> 16);
        put(v >> 8);
        put(v);
    }
    // Two left-over characters carry one byte and three carry two; a single one holds only six
    // bits and is dropped. "QUI=" leaves 16, 20 and 8, so v is 66824 and the bytes are 65 and 66,
    // "AB".
    const qsizetype rest = n - i;
    if (rest == 2) {
        put(unsigned(sextet(text.at(i))) << 2 | unsigned(sextet(text.at(i + 1))) >> 4);
    } else if (rest == 3) {
        const unsigned v = unsigned(sextet(text.at(i))) << 12 | unsigned(sextet(text.at(i + 1))) << 6 |
                           unsigned(sextet(text.at(i + 2)));
        put(v >> 10);
        put(v >> 2);
    }
    return out;
}

QString DecodeShuffled(const QString& text, const DecoderSettings& settings)
{
    QString t = text;
    for (int k : settings.shuffledSegments)
        t = decodePass(t, k);
    return t;
}

QString DecodeLayered(const QString& text, const DecoderSettings& settings)
{
    QString t = text;
    for (int i = 0; i < 4; ++i)
        t = DecodeBase64(t);
    for (int pass = 0; pass < 4; ++pass) {
        // The prefix sits between the second and third pass, so it goes before the third exchange
        // counts its segments.
        if (pass == 2)
            t = t.mid(settings.layeredPrefix);
        t = decodePass(t, settings.layeredSegments[std::size_t(pass)]);
    }
    return t;
}

QString EncodeBase64(const QString& bytes)
{
    return QString::fromLatin1(toBytes(bytes).toBase64());
}

QString EncodeShuffled(const QString& bytes, const DecoderSettings& settings)
{
    QString t = bytes;
    for (auto k = settings.shuffledSegments.rbegin(); k != settings.shuffledSegments.rend(); ++k)
        t = encodePass(t, *k);
    return t;
}

QString EncodeLayered(const QString& bytes, const DecoderSettings& settings)
{
    QString t = bytes;
    for (int pass = 3; pass >= 0; --pass) {
        t = encodePass(t, settings.layeredSegments[std::size_t(pass)]);
        // Only the length of this filler matters, as the decoder discards its characters.
        if (pass == 2) // the decoder drops this many leading characters first
            t = QString(settings.layeredPrefix, QLatin1Char('x')) + t;
    }
    for (int i = 0; i < 4; ++i)
        t = EncodeBase64(t);
    return t;
}

QString fromBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray toBytes(const QString& text)
{
    return text.toLatin1();
}

} // namespace pxn
