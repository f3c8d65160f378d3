// Runs under the client's own application object, so an error escaping a
// handler takes the path it takes in the program.
#include "shell/ClientApplication.h"

#include "support/TestContext.h"
#include "support/TestOutput.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pxn::test {
namespace {

// Every row starts its handler from a zero timer and lets the error leave it. A second timer that
// still fires shows the event loop survived, and the recorded message box shows what the user was
// told.
TEST(ClientApplicationTest, AnUncaughtErrorOfAHandlerIsShownAndTheProgramGoesOn)
{
    auto* app = static_cast<ClientApplication*>(QCoreApplication::instance());
    QPushButton button;
    struct Case
    {
        const char* name;
        int language;
        std::function<void()> handler;
        // A std::exception is shown by its what() text. Anything else, such as the thrown 42, gets
        // a general text chosen by LanguageId.
        const char* shown;
    };
    const Case cases[] = {
        {"timer, std::exception", 0,
         [] { throw std::invalid_argument("'12a' is not a valid integer value"); },
         "'12a' is not a valid integer value"},
        {"timer, other exception", 0, [] { throw 42; }, "程序发生了未知错误"},
        {"timer, other exception, English", 2, [] { throw 42; }, "An unknown error occurred"},
        {"queued button click", 0,
         [&button] {
             // The click is queued, so the slot throws during a later event and not inside the
             // timer handler that set it up. This row is run once, so the button gets a single
             // connection.
             QObject::connect(&button, &QPushButton::clicked,
                              [] { throw std::runtime_error("click failed"); });
             QMetaObject::invokeMethod(&button, &QPushButton::click, Qt::QueuedConnection);
         },
         "click failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.state.LanguageId = c.language;
        app->setErrorReporter(errorBoxReporter(t.context));
        // Must be set by a timer due after the handler's, so it stays false if the error stopped
        // the loop.
        bool laterTickRan = false;
        QTimer::singleShot(0, c.handler);
        QTimer::singleShot(30, [&] { laterTickRan = true; });

        EXPECT_TRUE(QTest::qWaitFor([&] { return laterTickRan; }, 5000));

        EXPECT_TRUE(QTest::qWaitFor([&] { return !t.messageBoxes.shown.isEmpty(); }, 5000));
        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        const MessageRequest& box = t.messageBoxes.shown.first();
        EXPECT_EQ(box.caption, t.context.applicationTitle);
        EXPECT_EQ(box.text, QString::fromUtf8(c.shown));
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        // The reporter was made from this row's context, which is destroyed at the end of the
        // pass, so it is taken off the application first.
        app->setErrorReporter({});
    }
}

} // namespace
} // namespace pxn::test

int main(int argc, char** argv)
{
    // The platform has to be chosen before the application object is built. A value set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pxn::test::usePlainNewlines();
    pxn::ClientApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
