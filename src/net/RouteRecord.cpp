/*
 * Keeps routes in a text file, one per line, as five decimal numbers: destination, mask, next hop,
 * interface index and metric. store() writes the whole list anew and load() reads it back, so both
 * must agree on the field order.
 */
#include "net/RouteRecord.h"

#include <QFile>
#include <QSaveFile>

namespace pxn {

QList<RouteRow> RouteRecord::load() const
{
    QList<RouteRow> rows;
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The empty piece after the final newline ends here too, as it has one field.
        if (fields.size() != 5)
            continue;
        bool ok[5] = {};
        RouteRow row;
        row.destination = fields.at(0).toUInt(&ok[0]);
        row.mask = fields.at(1).toUInt(&ok[1]);
        row.nextHop = fields.at(2).toUInt(&ok[2]);
        row.interfaceIndex = fields.at(3).toUInt(&ok[3]);
        row.metric1 = fields.at(4).toUInt(&ok[4]);
        // One unreadable number drops its whole line; the other lines still count.
        if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4])
            rows << row;
    }
    return rows;
}

bool RouteRecord::store(const QList<RouteRow>& rows, QString* why) const
{
    if (m_path.isEmpty())
        return true;
    if (rows.isEmpty()) {
        if (!QFile::exists(m_path) || QFile::remove(m_path))
            return true;
        if (why)
            *why = QStringLiteral("%1: cannot be removed").arg(m_path);
        return false;
    }
    QByteArray text;
    for (const RouteRow& row : rows)
        text += QByteArray::number(row.destination) + ' ' + QByteArray::number(row.mask) + ' ' +
                QByteArray::number(row.nextHop) + ' ' + QByteArray::number(row.interfaceIndex) +
                ' ' + QByteArray::number(row.metric1) + '\n';
    QSaveFile file(m_path);
    // QSaveFile replaces the old file only on commit(), so a crash while writing leaves the former
    // record whole.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (why)
        *why = QStringLiteral("%1: %2").arg(m_path, file.errorString());
    return false;
}

} // namespace pxn
