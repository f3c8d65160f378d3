/*
 * Tests loading the service settings from the shipped ini file and the messages given for bad
 * input. The cases with a bad setting take the shipped text, change one entry and pass the result
 * to parse, so the failure comes from that change alone. load takes a path, while parse takes the
 * bytes and a name to use in its messages.
 */
#include "shell/ServiceSettings.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pxn;

namespace {

QString shippedPath()
{
    return QStringLiteral(PXN_SOURCE_DIR "/data/service.ini");
}

QByteArray shippedText()
{
    QFile f(shippedPath());
    // EXPECT and not ASSERT, because ASSERT works only in functions that return void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(ServiceSettings, ShippedFileLoads)
{
    const ServiceSettings s = ServiceSettings::load(shippedPath());
    EXPECT_EQ(s.codePage, QByteArray("GBK"));
    EXPECT_EQ(s.userHashSalt.size(), 4);
    EXPECT_EQ(s.viewToken.size(), 14);
    EXPECT_EQ(s.decoder.layeredSegments.size(), 4u);
    EXPECT_GT(s.decoder.layeredPrefix, 0);
    EXPECT_NE(s.separatorA, s.separatorB);
}

// Gives the message of the error, or empty text when parse accepts the input. Searching an empty
// message finds nothing, so input accepted by mistake fails the checks too.
std::string errorOf(const QByteArray& text)
{
    try {
        ServiceSettings::parse(text, QStringLiteral("test.ini"));
    } catch (const ServiceSettingsError& e) {
        return e.what();
    }
    return {};
}

TEST(ServiceSettings, BadFilesNameTheFileAndTheKey)
{
    const QByteArray good = shippedText();
    QByteArray missing = good;
    // replace changes nothing when the pattern is not found exactly, so these patterns must be
    // kept in step with data/service.ini.
    missing.replace("user_hash = kqzm\n", "");
    EXPECT_NE(errorOf(missing).find("test.ini: setting 'salts/user_hash' is missing"), std::string::npos)
        << errorOf(missing);

    QByteArray shortSalt = good;
    shortSalt.replace("user_hash = kqzm", "user_hash = kq");
    EXPECT_NE(errorOf(shortSalt).find("'salts/user_hash' must be 4 letters"), std::string::npos);

    QByteArray segments = good;
    segments.replace("shuffled_segments = 5, 7, 3", "shuffled_segments = 5, 7");
    EXPECT_NE(errorOf(segments).find("'decoder/shuffled_segments'"), std::string::npos);

    QByteArray codePage = good;
    codePage.replace("codepage = GBK", "codepage = NO-SUCH-PAGE");
    EXPECT_NE(errorOf(codePage).find("'http/codepage'"), std::string::npos);

    // The bad line is the second one, so lines are counted from 1.
    EXPECT_NE(errorOf("[nodes]\nnot a key value line\n").find("test.ini:2"), std::string::npos);
}

TEST(ServiceSettings, UnreadableFileSaysSo)
{
    try {
        ServiceSettings::load(QStringLiteral("/nonexistent/service.ini"));
        // Reached only when load did not throw; without it a missing error would pass.
        FAIL();
    } catch (const ServiceSettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/service.ini"), std::string::npos);
    }
}

} // namespace
