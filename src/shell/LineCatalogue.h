#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pxn {

// The service's catalogue of lines by area, parsed from its INI text.
// Names match without regard to letter case; when a name occurs twice,
// lookups find the first one while listings show both.
class LineCatalogue
{
public:
    LineCatalogue() = default;
    static LineCatalogue parse(const QString& text);

    QStringList areaNames() const;
    QStringList lineNames(const QString& area) const;
    // The record text of the line, empty when there is no such area or line.
    QString record(const QString& area, const QString& line) const;

    struct ResolvedLine
    {
        QString name;
        QString record; // what record(area, name) gives for this name
    };
    // The lines of an area in order, each with its looked-up record; one pass,
    // for areas with many lines.
    QList<ResolvedLine> resolvedLines(const QString& area) const;
    bool isEmpty() const { return m_areas.isEmpty(); }

private:
    struct Line
    {
        QString name;
        QString record;
    };
    struct Area
    {
        QString name;
        QList<Line> lines;
    };
    const Area* findArea(const QString& name) const;

    QList<Area> m_areas;
};

} // namespace pxn
