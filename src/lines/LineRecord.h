#pragma once

#include "shell/Decoders.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace pxn {

// A text that is a whole decimal integer: an optional sign and digits, within
// 32 bits. Nothing else counts, not even surrounding blanks.
std::optional<qint32> decimalInteger(QStringView text);

// The fields of a catalogue record ("address,rate,l2tp,type,...") that the
// line list and the connection use.
struct LineRecord
{
    QString address;    // the server, decoded from its scrambled form
    QString onlineRate; // a display text
    bool l2tp = false;  // only the integer 1 means supported
    QString marknum;    // line type, a decimal digit text

    static LineRecord parse(const QString& record, const DecoderSettings& decoder);
};

} // namespace pxn
