/*
 * Turns the catalogue text into areas with their lines and answers lookups on them. parse makes
 * one pass and attaches each name = record entry to the latest section header; the queries only
 * read the result. Single lookups scan linearly, while resolvedLines uses a hash so that listing a
 * whole area does not repeat that scan for each line.
 */
#include "shell/LineCatalogue.h"

#include <QHash>

namespace pxn {

LineCatalogue LineCatalogue::parse(const QString& text)
{
    LineCatalogue catalogue;
    // Points into m_areas, whose append may move the elements, so it is taken again after each
    // append.
    Area* current = nullptr;
    // CR, LF and CR LF all end a line; the empty piece between the two halves
    // of a CR LF is skipped like any blank line. A plain scan: this runs over
    // catalogues of many thousand lines.
    const QStringView all(text);
    qsizetype start = 0;
    // start may equal the size: that empty last piece is skipped, and end + 1 then passes the size
    // and ends the loop.
    while (start <= all.size()) {
        qsizetype end = start;
        while (end < all.size() && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = all.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            catalogue.m_areas.append({line.sliced(1, line.size() - 2).trimmed().toString(), {}});
            current = &catalogue.m_areas.last();
            continue;
        }
        // Only the first = splits, so "a = b=c" gives the name a and the record b=c. Entries
        // before the first section header are dropped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || !current)
            continue;
        current->lines.append(
            {line.first(eq).trimmed().toString(), line.sliced(eq + 1).trimmed().toString()});
    }
    return catalogue;
}

QStringList LineCatalogue::areaNames() const
{
    QStringList names;
    names.reserve(m_areas.size());
    for (const Area& a : m_areas)
        names.append(a.name);
    return names;
}

const LineCatalogue::Area* LineCatalogue::findArea(const QString& name) const
{
    for (const Area& a : m_areas)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

QStringList LineCatalogue::lineNames(const QString& area) const
{
    QStringList names;
    if (const Area* a = findArea(area)) {
        names.reserve(a->lines.size());
        for (const Line& l : a->lines)
            names.append(l.name);
    }
    return names;
}

QString LineCatalogue::record(const QString& area, const QString& line) const
{
    if (const Area* a = findArea(area))
        for (const Line& l : a->lines)
            if (l.name.compare(line, Qt::CaseInsensitive) == 0)
                return l.record;
    return {};
}

QList<LineCatalogue::ResolvedLine> LineCatalogue::resolvedLines(const QString& area) const
{
    QList<ResolvedLine> lines;
    const Area* a = findArea(area);
    if (!a)
        return lines;
    // the first line of each case-folded name answers for every later one
    QHash<QString, qsizetype> first;
    first.reserve(a->lines.size());
    lines.reserve(a->lines.size());
    for (qsizetype i = 0; i < a->lines.size(); ++i) {
        const Line& l = a->lines.at(i);
        const QString key = l.name.toCaseFolded();
        const auto known = first.constFind(key);
        // For lines named A, b, a the third finds index 0 and gets the record of A under its own
        // spelling, the same answer record gives.
        const qsizetype owner = known == first.cend() ? first.insert(key, i).value() : *known;
        lines.append({l.name, a->lines.at(owner).record});
    }
    return lines;
}

} // namespace pxn
