// The windows keep fixed places for their controls; with the program's own
// look every fixed text must still show whole, in every language.
#include "TextFit.h"
#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm4.h"
#include "account/TForm6.h"
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "lines/TForm1.h"
#include "shell/ClientLook.h"
#include "shell/WebView.h"
#include "supervision/TForm7.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace pxn;
using namespace pxn::test;

namespace {

// Indexed by the same 0 to 2 that selects the entry in the login window's language box.
const char* const kLanguageNames[] = {"Simplified", "English", "Traditional"};

// The look is applied once, before any test creates a window, because the text measurements depend
// on its font.
class FixedTexts : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyClientLook(); }

    void TearDown() override
    {
        // Page loads may still be running when a test's windows are gone. Waiting for the count to
        // reach zero keeps them from reaching into the next test.
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    }
};

TEST_F(FixedTexts, TheShippedFontIsTheApplicationFont)
{
    // QFontInfo describes the font that was really matched, while QFont may just repeat the
    // requested name. A font that failed to load is therefore noticed here.
    const QFontInfo used(QApplication::font());
    EXPECT_EQ(used.family(), QString::fromLatin1(kClientFontFamily));
    EXPECT_EQ(used.pixelSize(), kClientFontPixels);
}

// For each language, a new context, main window and login window are built, the language is
// switched through the login window, and then the dialogs are opened one at a time. clippedTexts
// must return an empty list for every window, and its entries appear in the failure message.
TEST_F(FixedTexts, EveryWindowShowsEachFixedTextWholeInEveryLanguage)
{
    using Open = std::function<QWidget*(AppContext&, QWidget * main)>;
    const struct
    {
        const char* window;
        Open open; // a dialog shown with the main window as parent
    } windows[] = {
        {"TForm6 (update prompt)",
         [](AppContext& c, QWidget* m) {
             return new TForm6(c, m);
         }},
        {"TForm2 (registration)",
         [](AppContext& c, QWidget* m) {
             return new TForm2(c, m);
         }},
        {"TForm3 (top-up)",
         [](AppContext& c, QWidget* m) {
             return new TForm3(c, m);
         }},
        {"TForm4 (password)",
         [](AppContext& c, QWidget* m) {
             return new TForm4(c, m);
         }},
        {"TForm1 (latency test)",
         [](AppContext& c, QWidget* m) {
             return new TForm1(c, m);
         }},
        {"TForm7 (settings)",
         [](AppContext& c, QWidget* m) {
             return new TForm7(c, m);
         }},
        {"TForm7 (settings without line change)",
         [](AppContext& c, QWidget* m) {
             // Changes the context shared by all rows of one language, before the dialog's
             // constructor runs. The row stands last so that the earlier dialogs are built with
             // the value "2", which the next language's new context gets again.
             c.state.IpChangeAllowed = QStringLiteral("1");
             return new TForm7(c, m);
         }},
    };

    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        TestContext t;
        // nothing here may leave the machine
        t.settings.bannerHost = QStringLiteral("127.0.0.1:9");
        t.state.ServiceNode = QStringLiteral("127.0.0.1:9");
        // every group of the settings dialog is shown
        t.state.IpChangeAllowed = QStringLiteral("2");
        Tfrmmain main(t.context);
        Tfrmlogin login(t.context, &main);
        // The language is switched before the dialogs are created, so each of them is built with
        // the choice already made.
        login.lang->setCurrentIndex(language);
        login.langChange();

        main.show();
        EXPECT_EQ(clippedTexts(&main), QStringList()) << "Tfrmmain";
        EXPECT_EQ(clippedTexts(&login), QStringList()) << "Tfrmlogin";
        for (const auto& w : windows) {
            // The dialog also has the main window as parent. Deleting it here, at the end of each
            // pass, removes it from the parent's children, so it is not deleted twice.
            std::unique_ptr<QWidget> dialog(w.open(t.context, &main));
            dialog->show();
            EXPECT_EQ(clippedTexts(dialog.get()), QStringList()) << w.window;
        }
        main.hide();
    }
}

} // namespace
