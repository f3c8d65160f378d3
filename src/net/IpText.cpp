/*
 * Converts between dotted IPv4 text and a 32-bit number that holds the first group in its lowest
 * byte. TextToIp yields a number for any text, while parseDottedIpv4 refuses what is not strictly
 * an address; the two writers differ in padding.
 */
#include "net/IpText.h"

#include "shell/StrToInt.h"

#include <QStringList>

namespace pxn {

quint32 TextToIp(const QString& text)
{
    QString rest = text;
    quint32 result = 0;
    for (int step = 0; step < 4; ++step) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        const QString piece = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
        try {
            const auto number = static_cast<quint32>(StrToInt(piece));
            // Each step moves the earlier bytes down: the pieces 1, 2, 3, 4 end as 0x04030201. The
            // shift by 24 drops higher bits, so 256 counts as 0.
            result = (result >> 8) | (number << 24);
        } catch (const ConvertError&) {
            result = 0;
        }
    }
    return result;
}

std::optional<quint32> parseDottedIpv4(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return std::nullopt;
    quint32 result = 0;
    // Runs from the last piece to the first, which so ends in the lowest byte.
    for (qsizetype i = 3; i >= 0; --i) {
        const QString& piece = pieces.at(i);
        if (piece.isEmpty() || piece.size() > 3)
            return std::nullopt;
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const quint32 number = piece.toUInt();
        if (number > 255)
            return std::nullopt;
        result = (result << 8) | number;
    }
    return result;
}

QString IpToText(quint32 address)
{
    QString text;
    for (int step = 0; step < 4; ++step) {
        text += QString::asprintf("%3d.", int(address & 0xff));
        address >>= 8;
    }
    text.chop(1);
    return text;
}

QString dottedText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xff)
        .arg((address >> 8) & 0xff)
        .arg((address >> 16) & 0xff)
        .arg(address >> 24);
}

} // namespace pxn
