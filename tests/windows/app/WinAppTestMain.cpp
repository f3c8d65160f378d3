#include <QApplication>
#include <gtest/gtest.h>

// The windowed pieces of the program need the windows platform's application.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
