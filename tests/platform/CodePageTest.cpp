/*
 * Checks conversion between QString text and the bytes of a named code page, in both directions.
 * Tables pair an input with the exact result expected, while the other tests cover lookup by name,
 * one converter used repeatedly, use from several threads and long text. A default-constructed
 * CodePage is expected to be GBK. What cannot be converted becomes '?' when encoding and U+FFFD
 * when decoding, and the text around it must survive.
 */
#include "platform/CodePage.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

TEST(CodePageTest, UnknownNameIsRejected)
{
    // An empty name is refused just as an unknown one is; GBK comes from the default constructor,
    // not from a blank name.
    for (const QByteArray& name : {"NO-SUCH-CODEPAGE"_ba, QByteArray()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(CodePage{name}, std::invalid_argument);
    }
}

struct EncodeCase
{
    const char* label;
    QString text;
    QByteArray bytes;
};

TEST(CodePageTest, EncodeReplacesWhatGbkCannotHoldAndKeepsTheRest)
{
    // One '?' stands for one character, not one UTF-16 unit: the emoji is a surrogate pair in the
    // QString and still gives a single '?'.
    const EncodeCase cases[] = {
        {"ascii", u"user=a&b"_s, "user=a&b"_ba},
        {"simplified", u"中文"_s, "\xD6\xD0\xCE\xC4"_ba},
        {"traditional", u"測試"_s, "\x9C\x79\xD4\x87"_ba},
        {"hangul", u"a한b"_s, "a?b"_ba},
        {"outside the BMP", u"x😀y中"_s, "x?y\xD6\xD0"_ba},
        {"only unrepresentable", u"한한"_s, "??"_ba},
        {"empty", QString(), QByteArray()},
    };
    const CodePage gbk;
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(gbk.encode(c.text), c.bytes);
    }
}

struct DecodeCase
{
    const char* label;
    QByteArray bytes;
    QString text;
};

TEST(CodePageTest, DecodeReplacesEachInvalidByteAndKeepsTheRest)
{
    // A bad lead byte uses up only itself. In 81 20 7A the space is no valid trail byte, so 81
    // becomes U+FFFD and the space and the z are still decoded.
    const DecodeCase cases[] = {
        {"valid", "\xD6\xD0\xCE\xC4 ok"_ba, u"中文 ok"_s},
        {"invalid byte", "a\xFFz"_ba, u"a\uFFFDz"_s},
        {"run of invalid bytes", "\xFF\xFF\xD6\xD0"_ba, u"\uFFFD\uFFFD中"_s},
        {"lead byte with a bad trail", "\x81\x20z"_ba, u"\uFFFD z"_s},
        {"lead byte cut off at the end", "ok\x81"_ba, u"ok\uFFFD"_s},
        {"nul inside", QByteArray("a\0b", 3), QString(u"a\u0000b"_s)},
        {"empty", QByteArray(), QString()},
    };
    const CodePage gbk;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(gbk.decode(c.bytes), c.text);
    }
}

TEST(CodePageTest, OtherCodePagesConvertToo)
{
    const CodePage latin1("ISO-8859-1");
    EXPECT_EQ(latin1.encode(u"café中"_s), "caf\xE9?"_ba);
    EXPECT_EQ(latin1.decode("caf\xE9"_ba), u"café"_s);

    const CodePage utf8("UTF-8");
    // C3 opens a two-byte sequence but '(' cannot continue it, so only C3 is replaced.
    EXPECT_EQ(utf8.decode("a\xC3(b"_ba), u"a\uFFFD(b"_s);
}

TEST(CodePageTest, TraditionalCodePageAndNamesInAnyCase)
{
    const CodePage big5("big5");
    EXPECT_EQ(big5.encode(u"測試"_s), "\xB4\xFA\xB8\xD5"_ba);
    EXPECT_EQ(big5.decode("\xB4\xFA\xB8\xD5"_ba), u"測試"_s);
    EXPECT_EQ(CodePage("gb2312").encode(u"中"_s), "\xD6\xD0"_ba);
}

#ifndef _WIN32
// Windows converts no stateful code page through its plain calls, so there is
// no state to leave behind there.
TEST(CodePageTest, EachConversionStartsFreshWhateverCameBefore)
{
    // a stateful code page left in its two-byte mode, then plain text; and two
    // code pages used in turn on one thread
    const CodePage jis("ISO-2022-JP");
    // ESC $ B switches to two-byte mode and nothing here switches back, so a converter that kept
    // its state would misread the plain "AB" that follows.
    EXPECT_EQ(jis.decode("\x1B$B$\"$$"_ba), u"あい"_s);
    EXPECT_EQ(jis.decode("AB"_ba), u"AB"_s);
    const CodePage gbk;
    EXPECT_EQ(gbk.decode("\xD6\xD0"_ba), u"中"_s);
    EXPECT_EQ(jis.decode("$\"$$"_ba), u"$\"$$"_s);
    EXPECT_EQ(gbk.encode(u"中"_s), "\xD6\xD0"_ba);
}
#endif

TEST(CodePageTest, ThreadsConvertAtOnceWithoutMixingTheirText)
{
    const CodePage gbk;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // The thread's number makes its text differ from the others', so text leaking between
            // threads shows as a mismatch.
            const QString text = QString(u"中文%1"_s).arg(t).repeated(50);
            for (int i = 0; i < 300; ++i) {
                if (gbk.decode(gbk.encode(text)) != text)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CodePageTest, LargeTextSurvivesTheRoundTrip)
{
    QString text;
    // Every third character takes two bytes in GBK: 20000 characters, 6667 of them Chinese, make
    // 26667 bytes, so a buffer sized by character count would be too small.
    for (int i = 0; i < 20000; ++i)
        text += (i % 3 == 0) ? u"中"_s : u"a"_s;
    const CodePage gbk;
    EXPECT_EQ(gbk.decode(gbk.encode(text)), text);
}

} // namespace
} // namespace pxn
