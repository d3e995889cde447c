// The main() of every test program that needs nothing more than a Qt core
// application around its tests.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
