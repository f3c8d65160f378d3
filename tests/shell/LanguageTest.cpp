/*
 * Tests the mapping of Simplified to Traditional characters and the choice of a message text by
 * language number. One shared mapper serves the tests that need the real table, and a second one
 * built on a missing path covers the failure. renderMessage and Texts take the mapper because a
 * message holds only a Chinese and an English text; the Traditional one is made from the Chinese.
 */
#include "platform/linux/OpenccCharMapper.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const OpenccCharMapper& mapper()
{
    // Built on first use and then shared, so the tests do not construct a mapper each.
    static const OpenccCharMapper m;
    return m;
}

TEST(ToTraditional, MapsOnlyChineseCharactersAndKeepsTheLength)
{
    // A mapper without its table returns texts unchanged, so stop here with its own reason instead
    // of failing case by case.
    ASSERT_TRUE(mapper().isLoaded()) << mapper().error().toStdString();
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"远帆IP代理 6.7", "遠帆IP代理 6.7"},
        {"", ""},
        {"PXN Network Client 6.7 (ok)", "PXN Network Client 6.7 (ok)"},
        {"断开连接", "斷開連接"},
        {"线路:", "線路:"},
        {"請", "請"}, // already Traditional
    };
    for (const Case& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        const QString out = mapper().toTraditional(in);
        EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(out.size(), in.size());
    }
}

TEST(ToTraditional, KeepsCharactersOutsideTheBasicPlane)
{
    // The emoji takes two UTF-16 units, and both must come through unchanged beside the mapped
    // character.
    const QString emoji = QStringLiteral("线😀");
    const QString out = mapper().toTraditional(emoji);
    EXPECT_EQ(out, QStringLiteral("線😀"));
}

TEST(ToTraditional, MissingTableMapsNothingAndSaysWhy)
{
    const OpenccCharMapper broken(QStringLiteral("/nonexistent/table.ocd2"));
    EXPECT_FALSE(broken.isLoaded());
    EXPECT_FALSE(broken.error().isEmpty());
    EXPECT_EQ(broken.toTraditional(QStringLiteral("线路")), QStringLiteral("线路"));
}

TEST(RenderMessage, PicksTheTextByLanguage)
{
    const MessageText text{QStringLiteral("未连接"), QStringLiteral("Disconnected")};
    EXPECT_EQ(renderMessage(0, text, mapper()), QStringLiteral("未连接"));
    EXPECT_EQ(renderMessage(1, text, mapper()), QStringLiteral("未连接"));
    EXPECT_EQ(renderMessage(2, text, mapper()), QStringLiteral("Disconnected"));
    EXPECT_EQ(renderMessage(3, text, mapper()), QStringLiteral("未連接"));
    // A number without a language of its own, here 7, gives the Chinese text unmapped, as 0 and 1
    // do.
    EXPECT_EQ(renderMessage(7, text, mapper()), QStringLiteral("未连接"));

    int languageId = 2;
    // Texts has to refer to languageId itself and not to a copy, so the variable must outlive tr.
    const Texts tr(languageId, mapper());
    EXPECT_EQ(tr(text), QStringLiteral("Disconnected"));
    languageId = 3; // follows the client's language as it changes
    EXPECT_EQ(tr(QStringLiteral("断开连接"), QStringLiteral("Disconnect")), QStringLiteral("斷開連接"));
}

} // namespace
