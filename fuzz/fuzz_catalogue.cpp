// The line catalogue: every area and line it lists is found again by lookup,
// the one-pass listing agrees with the lookups, and the catalogue written back
// as text parses to the same catalogue.
#include "FuzzCheck.h"
#include "shell/LineCatalogue.h"
#include "lines/LineRecord.h"
#include "shell/SplitRule.h"

using namespace pxn;

namespace {

// Rebuilds the text from the listing alone, in the catalogue's own order, so two catalogues that
// list the same give equal text.
QString written(const LineCatalogue& catalogue)
{
    QString out;
    for (const QString& area : catalogue.areaNames()) {
        out += QLatin1Char('[') + area + QStringLiteral("]\n");
        for (const LineCatalogue::ResolvedLine& line : catalogue.resolvedLines(area))
            out += line.name + QLatin1Char('=') + line.record + QLatin1Char('\n');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const LineCatalogue catalogue = LineCatalogue::parse(fuzz::text(data, size));
    const QStringList areas = catalogue.areaNames();
    FUZZ_CHECK(catalogue.isEmpty() == areas.isEmpty());
    const DecoderSettings decoder{{3, 5, 7}, {2, 4, 6, 8}, 3};

    for (const QString& area : areas) {
        // written puts each area on one line between brackets; a line break in the name would tear
        // that header apart.
        FUZZ_CHECK(!area.contains(QLatin1Char('\n')) && !area.contains(QLatin1Char('\r')));
        const QStringList names = catalogue.lineNames(area);
        const QList<LineCatalogue::ResolvedLine> resolved = catalogue.resolvedLines(area);
        FUZZ_CHECK(resolved.size() == names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            FUZZ_CHECK(resolved.at(i).name == names.at(i));
            // "a=b" with record "c" would be written just like "a" with record "b=c".
            FUZZ_CHECK(!names.at(i).contains(QLatin1Char('=')));
            // Where a name occurs twice in an area, both entries must carry the record that the
            // lookup by name gives.
            FUZZ_CHECK(resolved.at(i).record == catalogue.record(area, names.at(i)));
            const QString& record = resolved.at(i).record;
            const LineRecord parsed = LineRecord::parse(record, decoder);
            // Slots count from 1: "x,57%,1,4" has its rate in slot 2, the L2TP flag in 3 and
            // marknum in 4.
            const auto pieces = splitSlots<5>(record, QStringLiteral(","));
            FUZZ_CHECK(parsed.onlineRate == pieces[2] && parsed.marknum == pieces[4]);
            FUZZ_CHECK(parsed.l2tp == (decimalInteger(pieces[3]) == 1));
        }
    }
    FUZZ_CHECK(catalogue.record(QStringLiteral("\n"), QStringLiteral("\n")).isEmpty());

    // Compares the first writing with the second, not with the input, which may hold text the
    // catalogue does not list.
    const QString once = written(catalogue);
    FUZZ_CHECK(written(LineCatalogue::parse(once)) == once);
    return 0;
}
