/*
 * Tests the rule for splitting text, the numbered slots filled by it, and helpers that replace,
 * fetch, hash and strip text. splitPieces returns a list as long as needed, while Split5 and
 * Split10 fill a fixed number of slots. A strings object holds one current text: SetText stores
 * it, the split and replace methods work on it, and a replace or fetch can overwrite it when asked
 * to store its result.
 */
#include "shell/Istrings.h"
#include "shell/SplitRule.h"
#include "shell/TextFunctions.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

struct SplitCase
{
    const char* text;
    const char* separator;
    std::vector<const char*> pieces;
};

// Empty on purpose of the framework: it ties the parameter type to the suite name used by TEST_P
// and the instantiation.
class SplitRule : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitRule, GivesThePiecesOfTheRule)
{
    const SplitCase& c = GetParam();
    QStringList expected;
    for (const char* p : c.pieces)
        expected << QString::fromUtf8(p);
    EXPECT_EQ(splitPieces(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), expected);
}

const QString kMarker = QStringLiteral("9f2c4e6a8b1d3f5e7c9a0b2d4f6e8a1c");

// From left to right, a piece before a separator is kept only if it has text, but the rest after
// the last separator is kept even when empty. So ",," skips two empty pieces and ends with one
// empty rest, and "a--b---c" uses the first two of the three dashes and leaves "-c".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRule,
    ::testing::Values(SplitCase{"a,,b", ",", {"a", "b"}},       // empty inner piece vanishes
                      SplitCase{",a", ",", {"a"}},              // leading separator vanishes
                      SplitCase{"a,", ",", {"a", ""}},          // trailing separator keeps an empty rest
                      SplitCase{"", ",", {""}},                 // empty text: one empty piece
                      SplitCase{"abc", ",", {"abc"}},           // no separator: the whole text
                      SplitCase{",,", ",", {""}},               // only separators: the empty rest
                      SplitCase{"a--b---c", "--", {"a", "b", "-c"}}, // no overlapping matches
                      SplitCase{"x|y", "", {"x|y"}},            // empty separator: whole text
                      SplitCase{"1.2.3.4-5.6.7.8|6.7-1", "|", {"1.2.3.4-5.6.7.8", "6.7-1"}}));

TEST(SplitSlots, FillsFiveSlotsAndDropsTheRest)
{
    strings s;
    s.SetText(QStringLiteral("1,2,3,4,5,6,7"));
    // Pieces 6 and 7 have no slot and are dropped, not joined to the fifth.
    const auto filled = s.Split5(QStringLiteral(","));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(filled[i], QString::number(i));

    s.SetText(QStringLiteral("a,,b"));
    const auto few = s.Split5(QStringLiteral(","));
    EXPECT_EQ(few[1], QStringLiteral("a"));
    // The empty piece between the commas takes no slot, so b moves up to slot 2.
    EXPECT_EQ(few[2], QStringLiteral("b"));
    EXPECT_TRUE(few[3].isEmpty() && few[4].isEmpty() && few[5].isEmpty());

    s.SetText(QStringLiteral("a") + kMarker + QStringLiteral("b") + kMarker);
    const auto ten = s.Split10(kMarker);
    EXPECT_EQ(ten[1], QStringLiteral("a"));
    EXPECT_EQ(ten[2], QStringLiteral("b"));
    // Slot 3 holds the empty rest after the last marker and slot 10 was never filled; both read as
    // empty text.
    EXPECT_EQ(ten[3], QString());
    EXPECT_EQ(ten[10], QString());
}

TEST(ReplaceText, ReplacesWithoutStoringUnlessAsked)
{
    strings s;
    s.SetText(QStringLiteral("a b  c"));
    EXPECT_EQ(s.ReplaceText(QStringLiteral(" "), QString(), false, int(ReplaceFlag::All)),
              QStringLiteral("abc"));
    EXPECT_EQ(s.GetText(), QStringLiteral("a b  c"));
    // Without the All flag only the first space changes. Passing true stores the result, so the
    // next call starts from "a_b  c".
    EXPECT_EQ(s.ReplaceText(QStringLiteral(" "), QStringLiteral("_"), true, 0),
              QStringLiteral("a_b  c"));
    EXPECT_EQ(s.GetText(), QStringLiteral("a_b  c"));
    EXPECT_EQ(s.ReplaceText(QStringLiteral("A_B"), QStringLiteral("x"), false,
                            int(ReplaceFlag::All) | int(ReplaceFlag::IgnoreCase)),
              QStringLiteral("x  c"));
}

TEST(FetchText, WithoutAClientGivesEmptyText)
{
    strings s;
    s.SetText(QStringLiteral("old"));
    // The failed fetch still stores its result, so the empty text replaces "old".
    EXPECT_EQ(s.FetchText(QStringLiteral("http://127.0.0.1:1/"), true), QString());
    EXPECT_EQ(s.GetText(), QString());
}

TEST(TextFunctions, Md5HexIsLowerCaseOverUtf8)
{
    EXPECT_EQ(Md5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Md5Hex(QStringLiteral("The quick brown fox jumps over the lazy dog")),
              QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    // The digest covers the three UTF-8 bytes E4 B8 AD of this character; another encoding would
    // give another digest.
    EXPECT_EQ(Md5Hex(QStringLiteral("中")), QStringLiteral("aed1dfbc31703955e64806b799b67645"));
}

TEST(TextFunctions, RemoveBlanksRemovesOnlySpaces)
{
    // Spaces go at the ends and in the middle, while the tab and the line feed stay.
    EXPECT_EQ(removeblanks(QStringLiteral(" a b\tc \n")), QStringLiteral("ab\tc\n"));
    EXPECT_EQ(removeblanks(QString()), QString());
}

} // namespace
