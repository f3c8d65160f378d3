/*
 * Builds the time-based names of a connect attempt from one local time, plus random digits for the
 * unique id.
 */
#include "vpn/EntryNames.h"

namespace pxn {

namespace {

QString twoDigits(int value)
{
    // Two is a minimum width: 5 gives "05", 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// "hnszz" of both formats
QString timeOfDay(const QTime& time)
{
    return QString::number(time.hour()) + QString::number(time.minute()) +
           QString::number(time.second()) + twoDigits(time.msec());
}

} // namespace

QChar UniqueIdDigits::next()
{
    return QChar(u'0' + m_digit(m_generator));
}

QString rasEntryNameAt(const QDateTime& localTime)
{
    const QDate date = localTime.date();
    // 5 March, 9:07:04.038 gives "0305" + "9" + "7" + "4" + "38" = "030597438". The length varies,
    // so the name cannot be split by position.
    return twoDigits(date.month()) + twoDigits(date.day()) + timeOfDay(localTime.time());
}

QString uniqueIdAt(const QDateTime& localTime, UniqueIdDigits& digits)
{
    const QDate date = localTime.date();
    QString id = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) +
                 twoDigits(date.month()) + twoDigits(date.day()) + timeOfDay(localTime.time());
    for (int i = 0; i < 8; ++i)
        id += digits.next();
    return id;
}

} // namespace pxn
