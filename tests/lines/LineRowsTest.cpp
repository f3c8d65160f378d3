/*
 * Checks how the lines of one area become list rows and which record a repeated name gets. The
 * catalogue texts are written inline as sections with name=record lines, parsed, and handed to
 * lineRows together with the area, the L2TP texts, the decoder and an optional name filter.
 */
#include "lines/LineRows.h"

#include "TestDecoder.h"
#include "shell/LineCatalogue.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

using test::kDecoder;
// The order matters: the text for lines with L2TP comes first, the one for lines without it
// second.
const L2tpTexts kL2tp{QStringLiteral("支持"), QStringLiteral("不支持")};

QString enc(const char* address)
{
    return EncodeShuffled(QString::fromLatin1(address), kDecoder);
}

QStringList names(const QList<ps>& rows)
{
    QStringList out;
    for (const ps& r : rows)
        out << r.name;
    return out;
}

TEST(LineRows, OneRowPerLineWithARecordInCatalogueOrder)
{
    // Three entries must give no row: stray stands before the first section, the comment is not a
    // line, and blank has no record. HK 2 is written before HK 1, so sorting by name would be
    // noticed.
    const auto catalogue = LineCatalogue::parse(
        QStringLiteral("stray=") + enc("10.9.9.9") +
        QStringLiteral(",1%,1,1\n[Asia]\n; comment\n") + QStringLiteral("HK 2=") + enc("10.0.0.2") +
        QStringLiteral(",95%,0,3\n") + QStringLiteral("blank=\n\n") + QStringLiteral("HK 1 = ") +
        enc("10.0.0.1") + QStringLiteral(",98%,1,1\n"));
    const QList<ps> rows = lineRows(catalogue, QStringLiteral("asia"), kL2tp, kDecoder);
    ASSERT_EQ(names(rows), (QStringList{QStringLiteral("HK 2"), QStringLiteral("HK 1")}));
    const ps& hk2 = rows.at(0);
    EXPECT_EQ(hk2.ip, QStringLiteral("10.0.0.2"));
    // A new row starts with "NA", no losses and empty texts; the record has no part in these
    // fields.
    EXPECT_EQ(hk2.delay, QStringLiteral("NA"));
    EXPECT_EQ(hk2.onlinerate, QStringLiteral("95%"));
    EXPECT_EQ(hk2.l2tpstatus, QStringLiteral("不支持"));
    EXPECT_EQ(hk2.marknum, QStringLiteral("3"));
    EXPECT_EQ(hk2.losttimes, 0);
    EXPECT_TRUE(hk2.lostpacket.isEmpty());
    EXPECT_TRUE(hk2.sendtimes.isEmpty());
    EXPECT_EQ(rows.at(1).l2tpstatus, QStringLiteral("支持"));
    EXPECT_TRUE(lineRows(catalogue, QStringLiteral("Europe"), kL2tp, kDecoder).isEmpty());
}

TEST(LineRows, DuplicateNamesAllGetRowsWithTheFirstRecord)
{
    // Names are matched without regard to case, so the three are one name. Each keeps its spelling
    // and place but shows the first record.
    const auto catalogue = LineCatalogue::parse(QStringLiteral("[A]\nx=") + enc("10.0.0.1") +
                                                QStringLiteral(",1%,1,1\nX=") + enc("10.0.0.2") +
                                                QStringLiteral(",2%,0,2\nx=") + enc("10.0.0.3") +
                                                QStringLiteral(",3%,0,3\n"));
    const QList<ps> rows = lineRows(catalogue, QStringLiteral("A"), kL2tp, kDecoder);
    ASSERT_EQ(names(rows),
              (QStringList{QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("x")}));
    for (const ps& r : rows) {
        EXPECT_EQ(r.ip, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(r.onlinerate, QStringLiteral("1%"));
    }
}

TEST(LineRows, FilterIsACaseSensitiveSubstring)
{
    // Unlike the area lookup, the filter respects case: "HK" leaves out "hk 2" but finds "Tokyo
    // HK", where it stands at the end. The addresses are plain letters because only names are
    // compared.
    const auto catalogue = LineCatalogue::parse(
        QStringLiteral("[Asia]\nHK 1=a,1%,1,1\nhk 2=b,2%,1,1\nTokyo HK=c,3%,1,1\nSG=d,4%,1,1\n"));
    EXPECT_EQ(
        names(lineRows(catalogue, QStringLiteral("Asia"), kL2tp, kDecoder, QStringLiteral("HK"))),
        (QStringList{QStringLiteral("HK 1"), QStringLiteral("Tokyo HK")}));
    EXPECT_TRUE(lineRows(catalogue, QStringLiteral("Asia"), kL2tp, kDecoder, QStringLiteral("xyz"))
                    .isEmpty());
    // A null filter lets all lines through.
    EXPECT_EQ(lineRows(catalogue, QStringLiteral("Asia"), kL2tp, kDecoder, QString()).size(), 4);
}

TEST(LineCatalogue, ResolvedLinesAgreeWithSingleLookups)
{
    // letters whose case forms differ in length or have several lower forms
    const auto catalogue = LineCatalogue::parse(QStringLiteral(
        "[Area]\nStraße=1\nSTRASSE=2\nstraße=3\nΣίσυφος=4\nσίσυφοσ=5\nΣΊΣΥΦΟΣ=6\nİ=7\ni̇=8\nI=9\n"
        "Ǆ=10\nǅ=11\nǆ=12\n"));
    // The area is asked for in two spellings, and the records 1 to 12 all differ, so a name folded
    // differently by the two lookups shows up as another line's number.
    const auto lines = catalogue.resolvedLines(QStringLiteral("AREA"));
    ASSERT_EQ(lines.size(), 12);
    for (const auto& line : lines)
        EXPECT_EQ(line.record, catalogue.record(QStringLiteral("area"), line.name))
            << line.name.toStdString();
}

} // namespace
