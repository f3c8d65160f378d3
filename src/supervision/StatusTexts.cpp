#include "supervision/StatusTexts.h"

#include <cmath>

namespace pxn {

namespace {

const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));
constexpr double kMsPerDay = 86400000.0;

} // namespace

double toDayCount(const QDateTime& localTime)
{
    // counted on the wall clock, so a day is always 24 hours
    const QDateTime wall(localTime.date(), localTime.time(), Qt::UTC);
    const QDateTime epoch(kEpoch.date(), kEpoch.time(), Qt::UTC);
    return double(epoch.msecsTo(wall)) / kMsPerDay;
}

QDateTime fromDayCount(double days)
{
    const QDateTime epoch(kEpoch.date(), kEpoch.time(), Qt::UTC);
    const QDateTime wall = epoch.addMSecs(qint64(std::llround(days * kMsPerDay)));
    return QDateTime(wall.date(), wall.time());
}

QString onlineTimeText(double connectedAt, const QDateTime& now)
{
    const double elapsedDays = toDayCount(now) - connectedAt;
    qint64 ms = std::llround(elapsedDays * kMsPerDay) % qint64(kMsPerDay);
    if (ms < 0)
        ms += qint64(kMsPerDay);
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString kilobytesText(quint32 bytes)
{
    quint32 kb = bytes / 1000;
    const quint32 rest = bytes % 1000;
    if (rest > 500 || (rest == 500 && kb % 2 == 1))
        ++kb;
    return QString::number(kb);
}

} // namespace pxn
