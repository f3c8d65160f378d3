#include "lines/LineCellStyle.h"

#include "lines/LineRecord.h"

namespace pxn {

const QColor LineCellStyle::focusColour{100, 200, 255};
const QColor LineCellStyle::timeoutColour{164, 162, 165};

namespace {

// "Timed out" in Simplified and in Traditional Chinese.
const QString kTimeout = QStringLiteral("超时");
const QString kTimeoutTraditional = QStringLiteral("超時");

std::optional<QColor> bandColour(qint32 ms)
{
    if (ms < 0)
        return std::nullopt;
    if (ms <= 200)
        return QColor(170, 255, 155);
    if (ms <= 250)
        return QColor(200, 255, 150);
    if (ms <= 300)
        return QColor(225, 255, 140);
    return QColor(240, 255, 140);
}

} // namespace

LineCellStyle LineCellStyle::of(const QString& delay, bool focused)
{
    LineCellStyle style;
    if (focused) {
        style.background = focusColour;
        style.emphasised = true;
    }
    if (delay == kTimeout || delay == kTimeoutTraditional) {
        style.background = timeoutColour;
        return style;
    }
    if (delay == kDelayNotMeasured)
        return style;
    // failure texts count as 0 ms, so they take the colour of the fastest band
    if (const auto band = bandColour(decimalInteger(delay).value_or(0)))
        style.background = band;
    return style;
}

} // namespace pxn
