#include "support/TestOutput.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on the offscreen platform unless a display is chosen.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pxn::test::usePlainNewlines();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
