// Screens are rendered on the offscreen platform unless a test asks for another one, so that
// renders are the same on every machine. The default is set here, not in the test's
// environment, because test discovery runs the binary without that environment. The program's
// own fonts are loaded as the program loads them.

#include "OwnHome.hpp"
#include "Views/Theme/Fonts.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    quibo::testing::useOwnHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    quibo::Theme::loadFonts();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
