// Texts written at run time can be longer than their place: the labels cut
// them at the end and keep the whole text at hand; message boxes wrap.
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "shell/ClientLook.h"
#include "shell/ControlHelpers.h"
#include "shell/FittingLabels.h"
#include "shell/QtMessageBoxes.h"
#include "shell/WebView.h"
#include "supervision/DialStates.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace pxn;
using namespace pxn::test;

namespace {

const QChar kEllipsis(0x2026);

// Fixture for tests that put real windows and message boxes on the screen. The look is applied
// once, before the first test, and the helpers observe a label from outside, through its tooltip
// and its drawn pixels, not through its properties.
class LongTexts : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyClientLook(); }

    void TearDown() override
    {
        // The tooltip belongs to the whole application, so one left open would still be there for
        // the next test.
        QToolTip::hideText();
        // Runs the event loop for up to 15 seconds until no web view is loading, so that no load
        // carries over into the next test. One that is still running then fails the test.
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    }

    // What a user resting the mouse on the label is shown; empty when no tip.
    static QString hover(QLabel* label)
    {
        QToolTip::hideText(); // an earlier tip goes after a short delay
        // The delayed hiding needs a running event loop, which qWaitFor provides. A tip still
        // visible after this would be mistaken for the answer of this label.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        const QPoint inside(4, label->height() / 2);
        // The event carries the same point in label and in screen coordinates. sendEvent delivers
        // it before returning, so the tip can be checked right away.
        QHelpEvent event(QEvent::ToolTip, inside, label->mapToGlobal(inside));
        QApplication::sendEvent(label, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Looks for one clearly red pixel in the label as drawn. Blended edge pixels of the letters
    // may miss the limits, which does no harm as one match is enough: (200, 40, 40) counts, (255,
    // 128, 128) does not.
    static bool showsRed(QLabel* label)
    {
        const QImage image = label->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    }
};

TEST_F(LongTexts, StatusTextsAreCutAtTheEndWithTheWholeTextInTheTip)
{
    // One text for one label. The text is a function because it has to be worded again for each
    // language, and cut is indexed by the same number that is set in the language box.
    struct Case
    {
        const char* what;
        const char* control;
        bool login; // the login dialog's status line, else the main window's
        std::function<QString(const Texts&)> text;
        bool cut[3]; // per language: Simplified, English, Traditional
        // The tip the label already has before the text is set; it stays empty in the cases that
        // leave it out.
        QString ownTip = {};
    };
    const QString reason = QStringLiteral("ping socket: Operation not permitted");
    const Case cases[] = {
        {"dial error 633",
         "statuslabel",
         false,
         [](const Texts& t) -> QString { return dialErrorStatus(633, t); },
         {true, true, true}},
        {"dial error 633 beside a tip of the label's own",
         "statuslabel",
         false,
         [](const Texts& t) -> QString { return dialErrorStatus(633, t); },
         {true, true, true},
         reason},
        {"a short status",
         "statuslabel",
         false,
         [](const Texts& t) -> QString {
             return t(QStringLiteral("未连接"), QStringLiteral("Disconnected"));
         },
         {false, false, false}},
        {"a long line name",
         "linelabel",
         false,
         [](const Texts& t) -> QString {
             return t(QStringLiteral("连接线路："), QStringLiteral("Line:")) +
                    QStringLiteral("香港02-电信联通移动三线高速专线-BGP-") + QString(20, u'X');
         },
         {true, true, true}},
        {"traffic of a long connection",
         "datalabel",
         false,
         [](const Texts& t) -> QString {
             return t(QStringLiteral("已加速:"), QStringLiteral("Data:")) +
                    QStringLiteral("4294967KB/4294967KB") +
                    t(QStringLiteral("  在线时间:"), QStringLiteral("  Time:")) +
                    QStringLiteral("23:59:59") + QString(30, u' ') + QStringLiteral("end");
         },
         {true, true, true}},
        {"the login's newer-version notice",
         "Label3",
         true,
         [](const Texts& t) -> QString {
             return t(QStringLiteral("已经新版本，旧版本可能无法使用，建议您下载最新版本"),
                      QStringLiteral("There have been updated version, the old version may not "
                                     "be available, we strongly recommend that you download the "
                                     "latest version"));
         },
         {false, true, false}},
    };

    for (int language = 0; language < 3; ++language) {
        // Each language gets its own context and windows, so nothing carries over from the one
        // before.
        TestContext t;
        // A loopback address, so that the banner needs no outside host.
        t.settings.bannerHost = QStringLiteral("127.0.0.1:9");
        Tfrmmain main(t.context);
        Tfrmlogin login(t.context, &main);
        login.lang->setCurrentIndex(language);
        // Called directly because setCurrentIndex gives no change signal when the box already
        // stands at that index, as it may for language 0.
        login.langChange();
        // The windows are shown before any text is set, so the labels have their laid-out widths
        // when the cut is worked out.
        main.show();
        login.show();
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, language %2")
                             .arg(QLatin1String(c.what))
                             .arg(language)
                             .toStdString());
            QWidget* window = c.login ? static_cast<QWidget*>(&login) : &main;
            auto* label = window->findChild<QLabel*>(QLatin1String(c.control));
            ASSERT_NE(label, nullptr);
            // The label is found by name as a plain QLabel, but isElided and shownText need the
            // derived type. The cast also proves that the window uses that type here.
            const auto* elided = qobject_cast<ElidedLabel*>(label);
            ASSERT_NE(elided, nullptr);
            const QString whole = c.text(t.context.texts());
            if (!c.login)
                setFontColour(label, Qt::red); // as the dial and supervision handlers do
            // The label's own tip is set before the text, so setting a long text must not wipe it
            // out.
            label->setToolTip(c.ownTip);
            label->setText(whole);

            // text() keeps returning the whole text even when it is cut; shownText() is what
            // differs.
            EXPECT_EQ(label->text(), whole);
            EXPECT_EQ(elided->isElided(), c.cut[language]);
            const QString shown = elided->shownText();
            const QString tip = hover(label);
            if (c.cut[language]) {
                EXPECT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
                // Without its last character, the ellipsis, the shown text must be the beginning
                // of the whole one, so nothing was removed from the front or the middle.
                EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
                // The whole text comes first and the label's own tip follows on a new line, so
                // neither hides the other.
                EXPECT_EQ(tip, c.ownTip.isEmpty() ? whole : whole + QLatin1Char('\n') + c.ownTip);
            } else {
                EXPECT_EQ(shown, whole);
                // The cases that are not cut have no tip of their own, so hovering must show
                // nothing.
                EXPECT_EQ(tip, QString());
            }
            // The login label was not coloured above, so its red has to come from the dialog
            // itself.
            EXPECT_TRUE(showsRed(label)) << "the colour the behaviour set is lost";
            label->setToolTip({});
        }
        login.hide();
        main.hide();
    }
}

TEST_F(LongTexts, MessageBoxesWrapLongMessagesAndShowThemWhole)
{
    const QString chinese =
        QStringLiteral("服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试。").repeated(8);
    const QString english =
        QStringLiteral("There have been updated version, the old version may not be available, we "
                       "strongly recommend that you download the latest version. ")
            .repeated(4);
    // 167 characters without a space, so breaking between words alone cannot make it fit.
    const QString unbroken = QStringLiteral("http://127.0.0.1/") + QString(150, u'a');
    for (const QString& text : {chinese, english, unbroken, QStringLiteral("远帆IP代理 6.7")}) {
        SCOPED_TRACE(text.left(20).toStdString());
        // Shows that the checks in the callback ran to their end; otherwise a callback that never
        // ran would pass unnoticed.
        bool inspected = false;
        // show blocks while the box is open, so the checks are queued beforehand. The timer fires
        // inside the event loop of the box, when it is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // the box takes its size once it is on the screen
            QTest::qWait(50);
            // The object name Qt itself gives to the text label of a QMessageBox.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), text);
            // the label's own layout, which may also break inside a word
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
            else
                EXPECT_LE(label->sizeHint().width(), label->width());
            // A label could hold its text by growing very wide, so the box is also held to the
            // usable width of its screen.
            EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
            inspected = true;
            // Closes the box, which ends its event loop and lets show return.
            box->accept();
        });
        QtMessageBoxes boxes;
        boxes.show(nullptr, {QStringLiteral("PXN Network Client 6.7"), text,
                             MessageIcon::Information, MessageButtons::Ok});
        EXPECT_TRUE(inspected);
    }
}

} // namespace
