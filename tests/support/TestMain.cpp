/*
 * Runs the GoogleTest tests under a QCoreApplication, with plain newlines set first.
 */
#include "support/TestOutput.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    pxn::test::usePlainNewlines();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
