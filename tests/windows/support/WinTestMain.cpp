/*
 * Runs the Google Test suite, or, when given the child argument, just sleeps and exits before Qt
 * or the test framework is set up.
 */
#include "WinTestSupport.h"
#include "support/TestOutput.h"

#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv)
{
    // the stand-in process the process tests list and end
    if (argc > 1 && std::strcmp(argv[1], pxn::test::kSleepingChildArgument) == 0) {
        Sleep(pxn::test::kSleepingChildMs);
        return 0;
    }
    pxn::test::usePlainNewlines();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
