#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace pxn {

inline const QString kDelayNotMeasured = QStringLiteral("NA");

// How a row of the line list is painted: by its latency text, and with the
// focus colour, bold blue text where it is the focused row.
struct LineCellStyle
{
    std::optional<QColor> background; // none: the view's own background
    bool emphasised = false;          // bold, blue text

    static LineCellStyle of(const QString& delay, bool focused);

    static const QColor focusColour;
    static const QColor timeoutColour;
};

} // namespace pxn
