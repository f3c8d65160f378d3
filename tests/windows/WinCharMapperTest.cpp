// The Traditional mapping asks the system for zh-CN's mapping of the whole
// text; Wine answers unchanged, so the call is checked through the seam.

#include "platform/windows/WinCharMapper.h"

#include "support/QtPrinters.h"

#include <QList>
#include <gtest/gtest.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// The arguments of one call through the seam; room is the number of units the output buffer can
// take.
struct Asked
{
    QString locale;
    unsigned long flags = 0;
    QString source;
    int room = 0;
};

TEST(WinCharMapper, AsksForTheTraditionalMappingOfTheWholeText)
{
    QList<Asked> asked;
    const WinCharMapper mapper([&](const wchar_t* locale, unsigned long flags,
                                   const wchar_t* source, int length, wchar_t* out, int room) {
        asked.append({QString::fromWCharArray(locale), flags,
                      QString::fromWCharArray(source, length), room});
        // what Windows answers for these characters
        const QString answer = QString::fromWCharArray(source, length)
                                   .replace(u'\u6d4b', u'\u6e2c')
                                   .replace(u'\u8bd5', u'\u8a66');
        // toWCharArray writes no terminating null, so the mapper has to go by the returned count.
        // Each replacement swaps one unit for one, so five units go in and five come out.
        answer.toWCharArray(out);
        return int(answer.size());
    });
    EXPECT_EQ(mapper.toTraditional(u"\u6d4b\u8bd5 ok"_s), u"\u6e2c\u8a66 ok"_s);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].locale, u"zh-CN"_s);
    EXPECT_EQ(asked[0].flags, static_cast<unsigned long>(LCMAP_TRADITIONAL_CHINESE));
    EXPECT_EQ(asked[0].source, u"\u6d4b\u8bd5 ok"_s);
    // The text is five UTF-16 units long: two Chinese characters, a space and "ok".
    EXPECT_GE(asked[0].room, 5);
    EXPECT_EQ(mapper.toTraditional(QString()), QString());
    EXPECT_EQ(asked.size(), 1) << "nothing to map, nothing asked";
}

TEST(WinCharMapper, KeepsTheTextWhenTheSystemCannotMapItUnitForUnit)
{
    // The text has four units. 0 is how the system reports a failure, 2 is too short and 9 is too
    // long; in each case the input must come back unchanged.
    for (const int answer : {0, 2, 9}) {
        SCOPED_TRACE(answer);
        const WinCharMapper mapper(
            [answer](const wchar_t*, unsigned long, const wchar_t*, int, wchar_t* out, int room) {
                // Writes no further than the buffer reaches, even when it claims 9 units. The x
                // characters must not show up in the result.
                for (int i = 0; i < qMin(answer, room); ++i)
                    out[i] = L'x';
                return answer;
            });
        EXPECT_EQ(mapper.toTraditional(u"\u6d4b\u8bd5ab"_s), u"\u6d4b\u8bd5ab"_s);
    }
}

TEST(WinCharMapper, TheSystemCallKeepsTheLength)
{
    // under Wine the text comes back as it was; on Windows, mapped
    const WinCharMapper mapper;
    // The last two characters are the same in both scripts, so a real mapping changes only the
    // first two.
    const QString text = u"\u6d4b\u8bd5\u4e2d\u6587"_s;
    const QString mapped = mapper.toTraditional(text);
    EXPECT_EQ(mapped.size(), text.size());
    EXPECT_TRUE(mapped == text || mapped == u"\u6e2c\u8a66\u4e2d\u6587"_s) << mapped.toStdString();
}

} // namespace
} // namespace pxn
