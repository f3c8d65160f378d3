/*
 * Turns one comma-separated catalogue record into a LineRecord, decoding the address on the way,
 * and supplies the strict number parser that LineSelectors also uses for registry values.
 */
#include "lines/LineRecord.h"

#include "shell/SplitRule.h"

#include <limits>

namespace pxn {

std::optional<qint32> decimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked at each digit, so a long text cannot overflow value. 2^31 itself passes here
        // because -2147483648 is valid; without a minus, the check after the loop refuses it.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

LineRecord LineRecord::parse(const QString& record, const DecoderSettings& decoder)
{
    const TextSlots<5> fields = splitSlots<5>(record, QStringLiteral(","));
    LineRecord r;
    r.address = DecodeShuffled(fields[1], decoder);
    r.onlineRate = fields[2];
    r.l2tp = decimalInteger(fields[3]) == 1;
    r.marknum = fields[4];
    return r;
}

} // namespace pxn
