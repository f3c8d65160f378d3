// The new-version balloons after a login that announced a newer client.
#include "supervision/VersionCheck.h"

#include "supervision/Supervision.h"
#include "support/ConnectionWindow.h"

#include <QTest>
#include <QTimer>

namespace pxn::test {
namespace {

// Ticks the version check by hand or through its own timer and reads the outcome from balloons and
// the timer's active flag.
class VersionCheckTest : public ConnectionWindowTest
{
protected:
    VersionCheck& version() { return window->supervision().versionCheck(); }
    // as the login starts it
    void announce(const QString& latest)
    {
        t.state.LatestVersion = latest;
        // The count starts at zero so that each announcement has its full number of balloons ahead
        // of it.
        t.state.VersionNoticeCount = 0;
        window->vercheck->start();
    }
};

TEST_F(VersionCheckTest, TwoBalloonsThenTheThirdTickStopsTheTimer)
{
    const QPair<QString, QString> balloon{QStringLiteral("更新提示"),
                                          QStringLiteral("已经有更新版本，强烈建议您下载最新版本")};
    announce(QStringLiteral("6.8"));
    version().vercheckTimer();
    version().vercheckTimer();
    EXPECT_EQ(balloons, QList({balloon, balloon}));
    EXPECT_TRUE(window->vercheck->isActive());

    version().vercheckTimer();
    EXPECT_EQ(balloons.size(), 2);
    EXPECT_FALSE(window->vercheck->isActive());
}

TEST_F(VersionCheckTest, OnlyExactlyTheNewerVersionShowsBalloons)
{
    // The first entry differs from 6.8 by a trailing space alone, which is enough to keep the
    // balloons away. The loop never clears balloons, so one shown for an earlier entry would fail
    // the later ones too.
    for (const char* latest : {"6.8 ", "6.9", "6.7", ""}) {
        SCOPED_TRACE(latest);
        announce(QString::fromLatin1(latest));
        for (int tick = 0; tick < 3; ++tick)
            version().vercheckTimer();
        EXPECT_TRUE(balloons.isEmpty());
        EXPECT_FALSE(window->vercheck->isActive());
    }
}

TEST_F(VersionCheckTest, TheTimersOwnTicksShowTheEnglishBalloonsAndStopIt)
{
    t.state.LanguageId = 2;
    announce(QStringLiteral("6.8"));
    // At 10 ms the three ticks pass quickly. The hold from SetUp has to go as well, or the timer
    // would stay active until the wait runs out.
    window->vercheck->setInterval(10);
    letTick(window->vercheck);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->vercheck->isActive(); }, 5000));
    // Fatal, because at(1) below needs two entries.
    ASSERT_EQ(balloons.size(), 2);
    EXPECT_EQ(balloons.at(1).first, QStringLiteral("Update Info"));
    EXPECT_EQ(balloons.at(1).second,
              QStringLiteral("There have been updated version, the old version may not be "
                             "available, we strongly recommend that you download the latest "
                             "version"));
}

} // namespace
} // namespace pxn::test
