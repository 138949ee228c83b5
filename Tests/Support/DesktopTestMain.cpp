// The main of the tests that need a real desktop: windows, the tray and global hot keys. It
// starts a desktop of the test's own (Xvfb with a window manager, a compositor and a tray host)
// before the QApplication, which then runs on the xcb platform against it. Listing the tests
// needs no display, so test discovery runs offscreen and starts nothing.

#include "OwnHome.hpp"
#include "Views/Theme/Fonts.hpp"
#include "XvfbDesktop.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quibo::testing {
// The test's desktop, for tests that drive it with xdotool or take screenshots.
XvfbDesktop* desktop = nullptr;
}  // namespace quibo::testing

int main(int argc, char** argv) {
    quibo::testing::useOwnHome();
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    std::unique_ptr<quibo::testing::XvfbDesktop> desktop;
    if (listing) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        desktop = std::make_unique<quibo::testing::XvfbDesktop>();
        quibo::testing::desktop = desktop.get();
        setenv("DISPLAY", desktop->display().toLatin1().constData(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // The test's desktop is an X11 one, even when the tests are run from a Wayland session.
        unsetenv("XDG_SESSION_TYPE");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        quibo::Theme::loadFonts();
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
