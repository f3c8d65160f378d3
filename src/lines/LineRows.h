#pragma once

#include "lines/ps.h"
#include "shell/Decoders.h"

#include <QList>
#include <QString>

namespace pxn {

class LineCatalogue;

// The L2TP column's texts, rendered in the language of the fill.
struct L2tpTexts
{
    QString supported;
    QString unsupported;
};

// The rows of an area's lines, in catalogue order: a line without a record
// gets none, and with a filter only names containing it (letter case counts)
// get one. Latencies start as "NA".
QList<ps> lineRows(const LineCatalogue& catalogue, const QString& area, const L2tpTexts& l2tp,
                   const DecoderSettings& decoder, const QString& nameFilter = {});

} // namespace pxn
