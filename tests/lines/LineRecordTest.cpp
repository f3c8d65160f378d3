/*
 * Checks how one comma-separated line record becomes the fields of the list: a scrambled address,
 * the online rate, the L2TP flag and the mark number. The strict integer reader is pinned on its
 * own first. Addresses that get compared are scrambled with the same segments that parse receives,
 * so those cases are round trips.
 */
#include "lines/LineRecord.h"

#include "TestDecoder.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

using test::kDecoder;

TEST(DecimalInteger, AcceptsOnlyWholeSignedDecimals)
{
    struct Case
    {
        const char16_t* text;
        std::optional<qint32> value;
    };
    // 2147483647 and -2147483648 are the ends of qint32; one step past the top gives no value
    // instead of wrapping to a negative one.
    const Case cases[] = {
        {u"0", 0},
        {u"120", 120},
        {u"-5", -5},
        {u"+7", 7},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<qint32>::min()},
        {u"2147483648", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"NA", std::nullopt},
        {u"禁ping", std::nullopt},
        {u"12ms", std::nullopt},
        {u" 12", std::nullopt},
        {u"12 ", std::nullopt},
        {u"1.0", std::nullopt},
        {u"１２", std::nullopt}, // full-width digits are not decimal text here
    };
    for (const Case& c : cases)
        EXPECT_EQ(decimalInteger(QStringView(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(LineRecord, SplitsTheRecordIntoTheFieldsOfTheList)
{
    const QString address = EncodeShuffled(QStringLiteral("hk1.pxnvpn.example"), kDecoder);
    const LineRecord r =
        LineRecord::parse(address + QStringLiteral(",98%,1,1,ignored,more"), kDecoder);
    EXPECT_EQ(r.address, QStringLiteral("hk1.pxnvpn.example"));
    EXPECT_EQ(r.onlineRate, QStringLiteral("98%"));
    EXPECT_TRUE(r.l2tp);
    EXPECT_EQ(r.marknum, QStringLiteral("1"));
}

TEST(LineRecord, EmptyPieceMovesTheLaterFieldsForward)
{
    const QString address = EncodeShuffled(QStringLiteral("10.0.0.1"), kDecoder);
    // The empty piece is dropped, not kept as a field: of the remaining pieces, 1 becomes the
    // rate, 3 lands in the L2TP place and nothing is left for marknum.
    const LineRecord r = LineRecord::parse(address + QStringLiteral(",,1,3"), kDecoder);
    EXPECT_EQ(r.address, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(r.onlineRate, QStringLiteral("1"));
    EXPECT_FALSE(r.l2tp); // slot 3 now holds 3
    EXPECT_EQ(r.marknum, QString());
}

TEST(LineRecord, OnlyTheIntegerOneMeansL2tp)
{
    const struct
    {
        const char* slot;
        bool l2tp;
    } cases[] = {{"1", true},   {"01", true},   {"+1", true},   {"0", false}, {"2", false},
                 {"-1", false}, {"1.0", false}, {"yes", false}, {"", false}};
    // The empty slot gives "x,50%,,2", where 2 moves into the third place, so that case is false
    // for the same reason as "2".
    for (const auto& c : cases) {
        const QString record =
            QStringLiteral("x,50%,") + QLatin1String(c.slot) + QStringLiteral(",2");
        EXPECT_EQ(LineRecord::parse(record, kDecoder).l2tp, c.l2tp) << c.slot;
    }
}

TEST(LineRecord, ShortRecordsLeaveTheMissingFieldsEmpty)
{
    // This text was not scrambled with kDecoder, so the address is not compared.
    const LineRecord r = LineRecord::parse(QStringLiteral("abcd"), kDecoder);
    EXPECT_EQ(r.onlineRate, QString());
    EXPECT_FALSE(r.l2tp);
    EXPECT_EQ(r.marknum, QString());
}

} // namespace
