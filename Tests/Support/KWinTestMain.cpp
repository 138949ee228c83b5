// The main of the tests that run in a KDE Plasma Wayland session of their own (KWinSession):
// it starts the session before the QApplication, which then runs on the xcb platform against
// the session's XWayland, with the session's bus as its session bus, as Quibo runs on Plasma.
// Without the session's packages the tests skip; listing them needs nothing.

#include "KWinSession.hpp"
#include "OwnHome.hpp"
#include "Views/Theme/Fonts.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quibo::testing {
// The test's Plasma session; none where it is not installed.
KWinSession* plasma = nullptr;
}  // namespace quibo::testing

int main(int argc, char** argv) {
    quibo::testing::useOwnHome();
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    std::unique_ptr<quibo::testing::KWinSession> plasma;
    if (listing || !quibo::testing::KWinSession::installed()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        plasma = std::make_unique<quibo::testing::KWinSession>();
        quibo::testing::plasma = plasma.get();
        const auto environment = plasma->environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                 "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
            setenv(name, environment.value(name).toLocal8Bit().constData(), 1);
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
