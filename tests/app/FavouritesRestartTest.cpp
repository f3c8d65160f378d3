// The starred lines and the favourites switch through a restart: the main
// window and the settings dialog on the program's own settings store on disk,
// closed and made anew on the same files.
#include "app/Tfrmmain.h"
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "platform/linux/SqliteRegistry.h"
#include "shell/Decoders.h"
#include "shell/LineCatalogue.h"
#include "supervision/TForm7.h"
#include "support/TestContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

using namespace pxn;
using namespace pxn::test;

namespace {

// One run of the program: a fresh client state and the store opened anew.
struct ProgramRun
{
    // Members are initialised in the order they are declared, so state and registry exist before
    // context is built on them. The two paths name the files that a later run opens again to find
    // what this one stored.
    ProgramRun(TestContext& t, const SqliteRegistry::Paths& paths, const QString& catalogue)
        : registry(paths), context{state,
                                   t.settings,
                                   registry,
                                   t.http,
                                   t.mapper,
                                   t.messageBoxes,
                                   t.urlOpener,
                                   t.secrets,
                                   t.clock,
                                   t.ras,
                                   t.icmp,
                                   t.userIdentity,
                                   t.systemServices,
                                   [](int) {
                                   }}
    {
        state.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(catalogue));
        // the start creates the settings dialog, which loads the settings
        startupSettings = std::make_unique<TForm7>(context);
        window = std::make_unique<Tfrmmain>(context);
        window->AreaTxt2->addItems(state.LineCatalogue->areaNames());
        window->AreaTxt2->setCurrentIndex(0);
        // Adding items to an empty combo box already selects entry 0, so setting index 0 may
        // signal no change. Calling the handler directly fills the list for the first area either
        // way.
        window->lineList()->AreaTxt2Change();
    }

    LineListModel& lines() { return window->lineList()->model(); }
    QString stars()
    {
        // Joins the star column from top to bottom, one character per row: "☆★★" means row 0 is
        // plain and rows 1 and 2 are starred.
        QString out;
        for (int row = 0; row < lines().rowCount(); ++row)
            out += lines().data(lines().index(row, LineListModel::Favourite)).toString();
        return out;
    }

    ClientState state;
    SqliteRegistry registry;
    AppContext context;
    std::unique_ptr<TForm7> startupSettings;
    // Declared last, so it is destroyed first, while the context, the store and the state it works
    // on still exist.
    std::unique_ptr<Tfrmmain> window;
};

TEST(FavouritesRestart, StarsAndTheSwitchAreThereAfterARestart)
{
    TestContext t;
    const SqliteRegistry::Paths paths{t.dir.filePath(QStringLiteral("user.hive")),
                                      t.dir.filePath(QStringLiteral("machine.hive"))};
    QString catalogue = QStringLiteral("[香港]\n");
    // The three lines share one address and differ in their names, so a star can be told apart by
    // name alone.
    for (const char* line : {"香港01", "香港02", "香港03"})
        catalogue += QString::fromUtf8(line) + QLatin1Char('=') +
                     EncodeShuffled(QStringLiteral("127.0.0.51"), t.settings.decoder) +
                     QStringLiteral(",30%,1,1\n");

    {
        // The inner block ends this run: window, dialogs and store are gone before the second run
        // opens the same files.
        ProgramRun first(t, paths, catalogue);
        EXPECT_EQ(first.stars(), QStringLiteral("☆☆☆"));
        EXPECT_EQ(first.state.FavouritesOnly, QStringLiteral("1"));
        first.window->lineList()->setFavourite(0, true);
        first.window->lineList()->setFavourite(2, true);
        // Row 0 is starred and then unstarred, so the removal has to reach the disk too. What must
        // remain is ☆★★.
        first.window->lineList()->setFavourite(0, false);
        first.window->lineList()->setFavourite(1, true);

        TForm7 settings(first.context);
        EXPECT_FALSE(settings.favouritecheck->isChecked());
        settings.favouritecheck->setChecked(true);
        settings.sButton1->click();
        // The state holds the switch as text: "2" with the box ticked, "1" without.
        EXPECT_EQ(first.state.FavouritesOnly, QStringLiteral("2"));
    }
    // nothing went to the in-memory store of the test context
    EXPECT_FALSE(
        t.registry.keyExists(RegistryHive::CurrentUser, QStringLiteral("Software\\dezaduv")));

    ProgramRun second(t, paths, catalogue);
    EXPECT_EQ(second.stars(), QStringLiteral("☆★★"));
    EXPECT_EQ(second.lines().favourites(),
              (QSet<QString>{QStringLiteral("香港02"), QStringLiteral("香港03")}));
    EXPECT_EQ(second.state.FavouritesOnly, QStringLiteral("2"));
    EXPECT_TRUE(second.startupSettings->favouritecheck->isChecked());

    // switched off again: that too survives
    TForm7 settings(second.context);
    settings.favouritecheck->setChecked(false);
    settings.sButton1->click();
    second.window.reset();
    // The second run's store is still open here, so the third reads the change through a store of
    // its own on the same files.
    ProgramRun third(t, paths, catalogue);
    EXPECT_EQ(third.state.FavouritesOnly, QStringLiteral("1"));
    EXPECT_EQ(third.stars(), QStringLiteral("☆★★"));
}

} // namespace
