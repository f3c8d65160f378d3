/*
 * Converts between local date-times and fractional day counts by relabelling the wall-clock
 * reading as UTC, so neither direction sees a daylight-saving jump.
 */
#include "shell/DayCount.h"

#include <cmath>

namespace pxn {

namespace {

const QDateTime kDayCountEpoch(QDate(1899, 12, 30), QTime(0, 0));
constexpr double kDayCountMsPerDay = 86400000.0;

} // namespace

double toDayCount(const QDateTime& localTime)
{
    // counted on the wall clock, so a day is always 24 hours
    const QDateTime wall(localTime.date(), localTime.time(), Qt::UTC);
    const QDateTime epoch(kDayCountEpoch.date(), kDayCountEpoch.time(), Qt::UTC);
    return double(epoch.msecsTo(wall)) / kDayCountMsPerDay;
}

QDateTime fromDayCount(double days)
{
    const QDateTime epoch(kDayCountEpoch.date(), kDayCountEpoch.time(), Qt::UTC);
    // Rounded to the nearest millisecond: 1.5 days is 129600000 ms, which gives 1899-12-31 12:00.
    const QDateTime wall = epoch.addMSecs(qint64(std::llround(days * kDayCountMsPerDay)));
    return QDateTime(wall.date(), wall.time());
}

} // namespace pxn
