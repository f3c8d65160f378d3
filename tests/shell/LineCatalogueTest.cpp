/*
 * Tests a parser for INI-like text, where a bracketed header opens an area and the name=record
 * lines below belong to it. parse builds the whole catalogue at once; areaNames and lineNames then
 * list names in file order, and record looks up one entry by area and line name. A record stays
 * one undivided string, which splitSlots can cut at its commas.
 */
#include "shell/LineCatalogue.h"
#include "shell/SplitRule.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(LineCatalogue, ParsesAreasAndLinesInOrder)
{
    // The indent and the space before the equals sign are not part of the name: the first entry is
    // listed as "HK 1".
    const auto c = LineCatalogue::parse(QStringLiteral("[Asia]\r\n  HK 1 = enc1,98%,1,1\nHK 2=enc2,95%,0,3\n"));
    EXPECT_EQ(c.areaNames(), QStringList{QStringLiteral("Asia")});
    EXPECT_EQ(c.lineNames(QStringLiteral("Asia")), (QStringList{QStringLiteral("HK 1"), QStringLiteral("HK 2")}));
    // Lookups ignore case, while the lists keep the names as written.
    EXPECT_EQ(c.record(QStringLiteral("asia"), QStringLiteral("hk 2")), QStringLiteral("enc2,95%,0,3"));
    const auto fields = splitSlots<5>(c.record(QStringLiteral("Asia"), QStringLiteral("HK 1")), QStringLiteral(","));
    // Slots count from 1: enc1 is in slot 1, 98% in slot 2, and the two ones in slots 3 and 4.
    EXPECT_EQ(fields[3], QStringLiteral("1"));
    EXPECT_EQ(fields[4], QStringLiteral("1"));
}

TEST(LineCatalogue, AnyLineEndingEndsALine)
{
    struct Case
    {
        const char* label;
        const char* text;
    };
    // The texts hold the same areas and lines, so one set of expectations fits them. Counting CR
    // LF as two endings would only add a blank line, which is skipped, but a CR left on a record
    // would break the comparison with "b,2,0,3".
    const Case cases[] = {
        {"LF", "[Asia]\nHK 1=a,1,1,1\nHK 2=b,2,0,3\n[Europe]\nDE=c,3,1,2"},
        {"CR LF", "[Asia]\r\nHK 1=a,1,1,1\r\nHK 2=b,2,0,3\r\n[Europe]\r\nDE=c,3,1,2\r\n"},
        {"CR", "[Asia]\rHK 1=a,1,1,1\rHK 2=b,2,0,3\r[Europe]\rDE=c,3,1,2\r"},
        {"mixed", "\r[Asia]\rHK 1=a,1,1,1\r\nHK 2=b,2,0,3\n\r\n[Europe]\n\rDE=c,3,1,2"},
        {"blank lines of each kind", "[Asia]\r\rHK 1=a,1,1,1\n\nHK 2=b,2,0,3\r\n\r\n[Europe]\rDE=c,3,1,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto catalogue = LineCatalogue::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(catalogue.areaNames(), (QStringList{QStringLiteral("Asia"), QStringLiteral("Europe")}));
        EXPECT_EQ(catalogue.lineNames(QStringLiteral("Asia")),
                  (QStringList{QStringLiteral("HK 1"), QStringLiteral("HK 2")}));
        EXPECT_EQ(catalogue.record(QStringLiteral("Asia"), QStringLiteral("HK 2")), QStringLiteral("b,2,0,3"));
        EXPECT_EQ(catalogue.record(QStringLiteral("Europe"), QStringLiteral("DE")), QStringLiteral("c,3,1,2"));
    }
}

TEST(LineCatalogue, IgnoresCommentsBlanksAndLinesBeforeTheFirstArea)
{
    // The orphan line precedes every header and is dropped, "[ 华东 ]" loses its inner spaces, and
    // ";a=b" is a comment despite its equals sign. The 上海1 line is cut at its first equals sign
    // only, so its record is "a=b,90%,1,2".
    const auto c = LineCatalogue::parse(QStringLiteral(
        "orphan=x,1,1,1\n; comment\n\n[ 华东 ]\n;a=b\nno equals sign\n上海1=a=b,90%,1,2\n[Empty]\n"));
    EXPECT_EQ(c.areaNames(), (QStringList{QStringLiteral("华东"), QStringLiteral("Empty")}));
    EXPECT_EQ(c.lineNames(QStringLiteral("华东")), QStringList{QStringLiteral("上海1")});
    EXPECT_EQ(c.record(QStringLiteral("华东"), QStringLiteral("上海1")), QStringLiteral("a=b,90%,1,2"));
    EXPECT_TRUE(c.lineNames(QStringLiteral("Empty")).isEmpty());
    // An unknown area gives an empty record, not an error.
    EXPECT_EQ(c.record(QStringLiteral("nowhere"), QStringLiteral("orphan")), QString());
}

TEST(LineCatalogue, DuplicatesAreListedButLookupsFindTheFirst)
{
    const auto c = LineCatalogue::parse(
        QStringLiteral("[A]\nx=first\nX=second\n[a]\ny=other\n"));
    EXPECT_EQ(c.areaNames(), (QStringList{QStringLiteral("A"), QStringLiteral("a")}));
    // "a" matches the first area, "A", because case is ignored, so the result is x and X and not
    // the y of the second.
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
