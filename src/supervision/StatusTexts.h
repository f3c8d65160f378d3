#pragma once

#include <QDateTime>
#include <QString>

namespace pxn {

// Date-times kept as a day count since 1899-12-30 with the time of day as
// the fraction, as the client state holds ConnectedAt.
double toDayCount(const QDateTime& localTime);
QDateTime fromDayCount(double days);

// Time online as "hh:nn:ss"; the hours start again at 00 after 24 hours.
QString onlineTimeText(double connectedAt, const QDateTime& now);

// Bytes as whole kilobytes of 1000 bytes, halves to the even number.
QString kilobytesText(quint32 bytes);

} // namespace pxn
