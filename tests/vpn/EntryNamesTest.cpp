/*
 * Checks how a time becomes a RAS entry name and a longer unique id. Both are built from the same
 * date and time digits, but the id puts the year in front and eight digits from a UniqueIdDigits
 * generator behind. The generator is seeded, so the tests can repeat a sequence and count its
 * digits.
 */
#include "vpn/EntryNames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace pxn;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(EntryNames, TimeFormats)
{
    // 23 November, 9:05:07.042 gives 11 23 9 5 7 42: month and day keep two digits, and the year
    // appears in the id only.
    const struct
    {
        QDateTime time;
        const char* entry;
        const char* idPrefix;
    } cases[] = {
        // no leading zeros for hour, minute and second; milliseconds at least two digits
        {at(2018, 11, 23, 9, 5, 7, 42), "112395742", "2018112395742"},
        {at(2018, 11, 23, 9, 5, 7, 7), "112395707", "2018112395707"},
        {at(2018, 11, 23, 9, 5, 7, 0), "112395700", "2018112395700"},
        {at(2018, 11, 23, 9, 5, 7, 142), "1123957142", "20181123957142"},
        {at(2026, 1, 2, 0, 0, 0, 5), "010200005", "2026010200005"},
        {at(2026, 12, 31, 23, 59, 59, 999), "1231235959999", "20261231235959999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rasEntryNameAt(c.time), QLatin1String(c.entry)) << c.entry;
        UniqueIdDigits digits(1);
        const QString id = uniqueIdAt(c.time, digits);
        EXPECT_TRUE(id.startsWith(QLatin1String(c.idPrefix))) << id.toStdString();
        EXPECT_EQ(id.size(), qsizetype(strlen(c.idPrefix)) + 8);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+$")).match(id).hasMatch());
    }
}

TEST(EntryNames, DigitsComeFromTheSeededGenerator)
{
    const QDateTime time = at(2026, 5, 6, 7, 8, 9, 10);
    UniqueIdDigits a(42), b(42), c(43);
    const QString first = uniqueIdAt(time, a);
    EXPECT_EQ(first, uniqueIdAt(time, b)); // same seed, same digits
    // The generator a has already given eight digits to first, so the same time now gets the next
    // eight.
    EXPECT_NE(uniqueIdAt(time, a), first); // the generator moves on
    EXPECT_NE(uniqueIdAt(time, c).right(8), first.right(8));
}

TEST(EntryNames, EveryDigitIsDrawnEvenly)
{
    UniqueIdDigits digits(7);
    int counts[10] = {};
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const QChar digit = digits.next();
        ASSERT_TRUE(digit >= u'0' && digit <= u'9');
        ++counts[digit.unicode() - u'0'];
    }
    for (int d = 0; d < 10; ++d) {
        // 20000 draws should give about 2000 per digit; both bounds are exclusive, so 1601 to 2399
        // pass.
        EXPECT_GT(counts[d], draws / 10 * 8 / 10) << d;
        EXPECT_LT(counts[d], draws / 10 * 12 / 10) << d;
    }
}

} // namespace
