#pragma once

#include <QDateTime>
#include <QString>
#include <random>

namespace pxn {

// Decimal digits for the unique id of a connect attempt, each uniform in
// 0..9, from a generator seeded once when the program starts.
class UniqueIdDigits
{
public:
    explicit UniqueIdDigits(quint32 seed) : m_generator(seed) {}
    QChar next();

private:
    std::mt19937 m_generator;
    std::uniform_int_distribution<int> m_digit{0, 9};
};

// The phonebook entry of a connect attempt is named after the local time:
// "mmddhnszz" (month, day, hour, minute, second, milliseconds; h, n and s
// without leading zeros, zz with at least two digits).
QString rasEntryNameAt(const QDateTime& localTime);

// "yyyymmddhnszz" followed by eight digits drawn from digits.
QString uniqueIdAt(const QDateTime& localTime, UniqueIdDigits& digits);

} // namespace pxn
