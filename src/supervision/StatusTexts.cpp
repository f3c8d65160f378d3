/*
 * Turns a connect time in days and a byte counter into short display texts.
 */
#include "supervision/StatusTexts.h"

#include <cmath>

namespace pxn {

namespace {

constexpr double kMsPerDay = 86400000.0;

} // namespace

QString onlineTimeText(double connectedAt, const QDateTime& now)
{
    const double elapsedDays = toDayCount(now) - connectedAt;
    qint64 ms = std::llround(elapsedDays * kMsPerDay) % qint64(kMsPerDay);
    // A clock set back gives a negative remainder: -1000 ms becomes 86399000 and shows 23:59:59.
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
    // 1500 bytes give 2, 2500 also 2, 2501 give 3.
    if (rest > 500 || (rest == 500 && kb % 2 == 1))
        ++kb;
    return QString::number(kb);
}

} // namespace pxn
