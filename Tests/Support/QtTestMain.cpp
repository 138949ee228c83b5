// The application's services post their results to the main thread's event loop, so their
// tests run inside a QCoreApplication.

#include "OwnHome.hpp"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    quibo::testing::useOwnHome();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
