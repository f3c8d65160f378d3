/*
 * Checks the helpers behind the status display: bytes as rounded thousands, online time from a
 * start held as a day count, and that count turned into a date and back.
 */
#include "supervision/StatusTexts.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(StatusTexts, KilobytesRoundHalvesToEven)
{
    // 500 gives 0 and 2500 gives 2, but 3500 gives 4; the last row is the largest 32-bit value.
    const struct
    {
        quint32 bytes;
        const char* text;
    } cases[] = {{0, "0"},       {499, "0"},     {500, "0"},          {501, "1"},
                 {1500, "2"},    {2500, "2"},    {3500, "4"},         {999'499, "999"},
                 {1'000'500, "1000"}, {4294967295u, "4294967"}};
    for (const auto& c : cases)
        EXPECT_EQ(kilobytesText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(StatusTexts, OnlineTimeWrapsAfterADay)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(23, 30, 0));
    const double at = toDayCount(start);
    EXPECT_EQ(onlineTimeText(at, start), QStringLiteral("00:00:00"));
    EXPECT_EQ(onlineTimeText(at, start.addSecs(3 * 3600 + 4 * 60 + 5)), QStringLiteral("03:04:05"));
    // Whole days are dropped: 25 hours leave one.
    EXPECT_EQ(onlineTimeText(at, start.addSecs(25 * 3600)), QStringLiteral("01:00:00"));
    EXPECT_EQ(onlineTimeText(at, start.addSecs(24 * 3600 - 1)), QStringLiteral("23:59:59"));
}

TEST(StatusTexts, DayCountsMatchTheCalendar)
{
    // Noon on this date being 1.5 puts day zero at midnight on 30 December 1899.
    EXPECT_DOUBLE_EQ(toDayCount(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
    const QDateTime t(QDate(2018, 11, 23), QTime(9, 5, 7, 42));
    EXPECT_EQ(fromDayCount(toDayCount(t)), t);
}

} // namespace
