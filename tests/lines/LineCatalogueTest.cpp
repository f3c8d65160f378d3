/*
 * Checks how catalogue text in an INI-like form becomes areas, line names and records. Each test
 * parses a small text and asks the result for names in file order and for single records. Listing
 * keeps every entry, while lookups ignore case and stop at the first match.
 */
#include "lines/LineCatalogue.h"
#include "shell/SplitRule.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(LineCatalogue, ParsesAreasAndLinesInOrder)
{
    // Mixes both kinds of line end and puts spaces around the first name, which are gone from the
    // listed names.
    const auto c = LineCatalogue::parse(QStringLiteral("[Asia]\r\n  HK 1 = enc1,98%,1,1\nHK 2=enc2,95%,0,3\n"));
    EXPECT_EQ(c.areaNames(), QStringList{QStringLiteral("Asia")});
    EXPECT_EQ(c.lineNames(QStringLiteral("Asia")), (QStringList{QStringLiteral("HK 1"), QStringLiteral("HK 2")}));
    EXPECT_EQ(c.record(QStringLiteral("asia"), QStringLiteral("hk 2")), QStringLiteral("enc2,95%,0,3"));
    const auto fields = splitSlots<5>(c.record(QStringLiteral("Asia"), QStringLiteral("HK 1")), QStringLiteral(","));
    // The slots count from 1 here: enc1 is slot 1 and 98% slot 2, so the two last fields of the
    // record are slots 3 and 4.
    EXPECT_EQ(fields[3], QStringLiteral("1"));
    EXPECT_EQ(fields[4], QStringLiteral("1"));
}

TEST(LineCatalogue, IgnoresCommentsBlanksAndLinesBeforeTheFirstArea)
{
    const auto c = LineCatalogue::parse(QStringLiteral(
        "orphan=x,1,1,1\n; comment\n\n[ 华东 ]\n;a=b\nno equals sign\n上海1=a=b,90%,1,2\n[Empty]\n"));
    EXPECT_EQ(c.areaNames(), (QStringList{QStringLiteral("华东"), QStringLiteral("Empty")}));
    EXPECT_EQ(c.lineNames(QStringLiteral("华东")), QStringList{QStringLiteral("上海1")});
    // Only the first equals sign separates name and record; later ones belong to the record.
    EXPECT_EQ(c.record(QStringLiteral("华东"), QStringLiteral("上海1")), QStringLiteral("a=b,90%,1,2"));
    EXPECT_TRUE(c.lineNames(QStringLiteral("Empty")).isEmpty());
    // An unknown area yields an empty string, not an error.
    EXPECT_EQ(c.record(QStringLiteral("nowhere"), QStringLiteral("orphan")), QString());
}

TEST(LineCatalogue, DuplicatesAreListedButLookupsFindTheFirst)
{
    const auto c = LineCatalogue::parse(
        QStringLiteral("[A]\nx=first\nX=second\n[a]\ny=other\n"));
    EXPECT_EQ(c.areaNames(), (QStringList{QStringLiteral("A"), QStringLiteral("a")}));
    // Asking for "a" finds [A], the first area that matches without regard to case, so its two
    // lines come back and not y.
    EXPECT_EQ(c.lineNames(QStringLiteral("a")), (QStringList{QStringLiteral("x"), QStringLiteral("X")}));
    EXPECT_EQ(c.record(QStringLiteral("A"), QStringLiteral("X")), QStringLiteral("first"));
    EXPECT_EQ(c.record(QStringLiteral("a"), QStringLiteral("y")), QString()); // second area unreachable
}

TEST(LineCatalogue, EmptyTextHasNoAreas)
{
    EXPECT_TRUE(LineCatalogue::parse(QString()).isEmpty());
    EXPECT_TRUE(LineCatalogue::parse(QString()).areaNames().isEmpty());
}

} // namespace
