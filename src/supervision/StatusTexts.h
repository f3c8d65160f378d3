#pragma once

#include "shell/DayCount.h"

#include <QDateTime>
#include <QString>

namespace pxn {

// Time online as "hh:nn:ss"; the hours start again at 00 after 24 hours.
QString onlineTimeText(double connectedAt, const QDateTime& now);

// Bytes as whole kilobytes of 1000 bytes, halves to the even number.
QString kilobytesText(quint32 bytes);

} // namespace pxn
