/*
 * Builds the list's rows from the lines the catalogue resolves for an area, in one pass that drops
 * unwanted lines first and then parses the record of each one kept.
 */
#include "lines/LineRows.h"

#include "shell/LineCatalogue.h"
#include "lines/LineCellStyle.h"
#include "lines/LineRecord.h"

namespace pxn {

QList<ps> lineRows(const LineCatalogue& catalogue, const QString& area, const L2tpTexts& l2tp,
                   const DecoderSettings& decoder, const QString& nameFilter)
{
    const QList<LineCatalogue::ResolvedLine> lines = catalogue.resolvedLines(area);
    QList<ps> rows;
    rows.reserve(lines.size());
    for (const LineCatalogue::ResolvedLine& line : lines) {
        if (line.record.isEmpty())
            continue;
        if (!nameFilter.isEmpty() && !line.name.contains(nameFilter, Qt::CaseSensitive))
            continue;
        // Parsed only after both filters, so no address is decoded for a line that gets no row.
        const LineRecord record = LineRecord::parse(line.record, decoder);
        ps row;
        row.ip = record.address;
        row.name = line.name;
        row.delay = kDelayNotMeasured;
        row.onlinerate = record.onlineRate;
        row.l2tpstatus = record.l2tp ? l2tp.supported : l2tp.unsupported;
        row.marknum = record.marknum;
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace pxn
