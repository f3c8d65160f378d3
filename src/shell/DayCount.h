#pragma once

#include <QDateTime>

namespace pxn {

// Date-times kept as a day count since 1899-12-30 with the time of day as
// the fraction, as the client state holds ConnectedAt.
double toDayCount(const QDateTime& localTime);
QDateTime fromDayCount(double days);

} // namespace pxn
