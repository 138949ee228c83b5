// The built program on GNOME 43 on Wayland, Debian 12's default desktop: headless gnome-shell
// with its XWayland and GNOME's own portals (which offer no global shortcuts, so Quibo grabs its
// chords through XWayland), an X11 terminal and a native Wayland one beside it, and every key
// and click sent through the compositor's own keyboard and pointer. Which program has the
// keyboard is read from what the terminals receive when a letter is typed. Screens are kept
// under build/acceptance/Gnome/<test>/ for a person to look at.

#include "DesktopPortal.hpp"
#include "EventLoopWaiting.hpp"
#include "GnomeShellSession.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QRect>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quibo {
namespace {

namespace fs = std::filesystem;
using Gnome = testing::GnomeShellSession;

const char* const quiboProgram = QUIBO_BINARY_DIR "/bin/quibo";

// The pill and panel hang centred below GNOME's top bar on the 1280 × 800 virtual monitor.
constexpr int centreX = Gnome::width / 2;

// Asks until `done` holds, `milliseconds` at most.
bool within(int milliseconds, const std::function<bool()>& done) { return Gnome::waitFor(done, milliseconds); }

class GnomeDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Gnome::installed()) GTEST_SKIP() << "gnome-shell, its portals or xterm are not installed";
        if (!fs::exists(quiboProgram)) GTEST_SKIP() << "the program is not built";
        screens = fs::path(QUIBO_BINARY_DIR) / "acceptance" / "Gnome" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(screens);
        fs::create_directories(screens);
        gnome = std::make_unique<Gnome>(portals());
        // The test's own look at XWayland, with the authority file GNOME made for it.
        setenv("XAUTHORITY", gnome->xauthority().toLocal8Bit().constData(), 1);
        x = xcb_connect(gnome->display().toLocal8Bit().constData(), nullptr);
        unsetenv("XAUTHORITY");
        ASSERT_FALSE(xcb_connection_has_error(x)) << "cannot reach XWayland";
    }

    void TearDown() override {
        if (HasFailure() && gnome) {
            try {
                gnome->screenshot(screens / "failure.png");
            } catch (const std::exception&) {
            }
            std::cerr << gnome->log();
        }
        if (x) xcb_disconnect(x);
        // The session stops every program started in it.
        gnome.reset();
    }

    virtual Gnome::Portals portals() const { return Gnome::Portals::gnome; }

    QProcess& startQuibo() {
        auto environment = gnome->environment();
        // Nothing may reach the network: a model download would go here and fail at once.
        environment.insert("HF_ENDPOINT", "http://127.0.0.1:9");
        return gnome->launch(quiboProgram, {}, environment);
    }

    // The pill on screen and an X11 terminal with the keyboard, where every test begins.
    void startQuiboBesideXterm() {
        startQuibo();
        ASSERT_TRUE(testing::waitUntil([&] { return pillShown(); })) << "the pill did not show";
        startTerminal("xterm", xtermTyped);
        ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "xterm"; })) << "the terminal never had the keyboard";
    }

    // A terminal whose every typed key lands in a file (no echo, no line buffering).
    void startTerminal(const QString& program, const fs::path& typed) {
        const QString script = QString("stty -icanon -echo; exec cat > '%1'").arg(QString::fromStdString(typed.string()));
        if (program == "xterm") {
            // Small, at the bottom left: GNOME then finds room for the Wayland terminal beside it.
            // A window it opens over the one with the keyboard gets a banner ("… is ready") at
            // the top centre, over the pill.
            gnome->launch("xterm", {"-geometry", "40x10+0+500", "-e", "sh", "-c", script});
        } else {
            // weston-terminal runs its shell with no arguments: a script of its own is the shell.
            const fs::path shell = typed.string() + ".sh";
            std::ofstream(shell) << "#!/bin/sh\n" << script.toStdString() << "\n";
            fs::permissions(shell, fs::perms::owner_all);
            gnome->launch("weston-terminal", {"--shell=" + QString::fromStdString(shell.string())});
        }
        ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(typed); })) << program.toStdString() << " did not start";
    }

    // Who gets a typed letter: "xterm", "wayland", or "nobody" (Quibo's collapsed pill drops it).
    std::string keyboardOwner() {
        const auto before = sizes();
        gnome->type("k");
        std::string owner = "nobody";
        QElapsedTimer waited;
        waited.start();
        while (owner == "nobody" && waited.elapsed() < 1500) {
            testing::runEventsFor(50);
            const auto now = sizes();
            if (now[0] > before[0]) owner = "xterm";
            if (now[1] > before[1]) owner = "wayland";
        }
        return owner;
    }
    std::vector<std::uintmax_t> sizes() const {
        std::vector<std::uintmax_t> found;
        for (const auto& file : {xtermTyped, waylandTyped}) {
            std::error_code error;
            const auto size = fs::file_size(file, error);
            found.push_back(error ? 0 : size);
        }
        return found;
    }

    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr), &free);
        return reply ? reply->atom : XCB_NONE;
    }

    // A property of a window as a list of 32-bit values (windows, atoms) or as text.
    template <typename Value>
    std::vector<Value> property(xcb_window_t window, const char* name, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom(name), type, 0, 256), nullptr), &free);
        if (!reply || reply->type != type) return {};
        const auto* values = static_cast<const Value*>(xcb_get_property_value(reply.get()));
        return std::vector<Value>(values, values + xcb_get_property_value_length(reply.get()) / sizeof(Value));
    }
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(x)).data->root; }

    // The top-level X windows GNOME manages whose title is `title`.
    std::vector<xcb_window_t> windowsNamed(const std::string& title) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : property<xcb_window_t>(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const auto name = property<char>(window, "_NET_WM_NAME", atom("UTF8_STRING"));
            if (std::string(name.begin(), name.end()) == title) found.push_back(window);
        }
        return found;
    }
    // The panel window's height while GNOME shows it: 30 for the pill, 340 for the open composer;
    // 0 while it is not on screen.
    int panelHeight() {
        const auto panels = windowsNamed("Quibo");
        if (panels.size() != 1) return 0;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, panels[0]), nullptr), &free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return 0;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, panels[0]), nullptr), &free);
        return geometry ? geometry->height : 0;
    }
    bool pillShown() { return panelHeight() == 30; }
    // The panel window's place on the screen.
    QRect panelFrame() {
        const auto panels = windowsNamed("Quibo");
        if (panels.size() != 1) return {};
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, panels[0]), nullptr), &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
            xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, panels[0], root(), 0, 0), nullptr), &free);
        if (!geometry || !origin) return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    // The window GNOME says has the keyboard, as X programs are told (_NET_ACTIVE_WINDOW).
    xcb_window_t activeWindow() {
        const auto active = property<xcb_window_t>(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? XCB_NONE : active.front();
    }
    // What GNOME offers to do with the window (_NET_WM_ALLOWED_ACTIONS), by name.
    std::vector<std::string> allowedActions(xcb_window_t window) {
        std::vector<std::string> names;
        for (xcb_atom_t action : property<xcb_atom_t>(window, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
            std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> name(
                xcb_get_atom_name_reply(x, xcb_get_atom_name(x, action), nullptr), &free);
            if (name) names.emplace_back(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        }
        return names;
    }
    bool panelOpen() { return panelHeight() > 150; }

    void toggleChord() { gnome->pressChord({Gnome::control, Gnome::alt, ' '}); }

    // Presses the toggle chord `count` times, about once a second as a person does, and counts
    // the presses that opened or closed the panel. The open panel of the first is kept as `screen`.
    int presses(int count, const std::string& screen) {
        int toggled = 0;
        for (int press = 1; press <= count; ++press) {
            const bool wasOpen = panelOpen();
            toggleChord();
            if (within(3000, [&] { return panelOpen() != wasOpen && (panelOpen() || pillShown()); })) ++toggled;
            if (press == 1) {
                testing::runEventsFor(600);  // for the picture: the panel's opening has come to rest
                keepScreen(screen);
            }
            testing::runEventsFor(300);
        }
        return toggled;
    }

    // A click on an X window, once XWayland has the pointer there: on a loaded machine the
    // compositor may take in the pointer's steps late, and a click must not land on the way.
    void clickOnXWindow(QPoint at) {
        const auto arrived = [&] {
            std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> pointer(
                xcb_query_pointer_reply(x, xcb_query_pointer(x, root()), nullptr), &free);
            return pointer && QPoint(pointer->root_x, pointer->root_y) == at;
        };
        for (int attempt = 0; attempt < 3 && !arrived(); ++attempt) {
            gnome->moveTo(at.x(), at.y());
            within(1000, arrived);
        }
        ASSERT_TRUE(arrived()) << "the pointer did not reach " << at.x() << "," << at.y();
        gnome->click();
    }

    void keepScreen(const std::string& step) { gnome->screenshot(screens / (step + ".png")); }

    TemporaryFolder folder;
    fs::path screens;
    fs::path xtermTyped = folder / "xterm-typed";
    fs::path waylandTyped = folder / "wayland-typed";
    std::unique_ptr<Gnome> gnome;
    xcb_connection_t* x = nullptr;
};

TEST_F(GnomeDesktop, TwelvePressesOfTheChordFromAnX11ProgramToggleThePanelTwelveTimes) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    keepScreen("01-pill-and-xterm");

    // Closing hands the keyboard back to the terminal while the chord is still down; GNOME then
    // delivers the chord's release to the terminal. A person presses about once a second; what
    // matters is that the keys are held while the panel closes, not the pause between presses.
    EXPECT_EQ(presses(12, "02-open-from-xterm"), 12);
    // Closed after an even number of toggles, with the keyboard back in the terminal.
    EXPECT_TRUE(pillShown());
    EXPECT_EQ(keyboardOwner(), "xterm");
}

TEST_F(GnomeDesktop, AWorkspaceRoundTripLeavesTheKeyboardWithTheX11ProgramAndAltF4LeavesThePanelInPlace) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;

    // To the next workspace and back, as GNOME's own keys do it; the pill is on both.
    gnome->pressChord({Gnome::super, Gnome::pageDown});
    testing::runEventsFor(1000);
    keepScreen("01-next-workspace");
    EXPECT_TRUE(pillShown()) << "the pill is not on the next workspace";
    gnome->pressChord({Gnome::super, Gnome::pageUp});
    testing::runEventsFor(1000);
    EXPECT_EQ(keyboardOwner(), "xterm") << "the keyboard did not come back to the terminal";

    // GNOME offers no close, move or resize for the pill and panel, and its close key leaves
    // the open panel in place.
    ASSERT_EQ(windowsNamed("Quibo").size(), 1u);
    for (const auto& action : allowedActions(windowsNamed("Quibo")[0]))
        EXPECT_TRUE(action != "_NET_WM_ACTION_CLOSE" && action != "_NET_WM_ACTION_MOVE" && action != "_NET_WM_ACTION_RESIZE")
            << action;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); })) << "the chord did not open the panel";
    gnome->pressChord({Gnome::alt, Gnome::f4});
    testing::runEventsFor(1000);
    keepScreen("02-after-alt-f4");
    EXPECT_TRUE(panelOpen()) << "Alt+F4 took the panel away";
    gnome->pressChord({Gnome::escape});
    EXPECT_TRUE(within(3000, [&] { return pillShown(); })) << "Escape did not close the panel";
    EXPECT_EQ(keyboardOwner(), "xterm");
}

TEST_F(GnomeDesktop, EscapeAfterAClickFromANativeWaylandProgramHandsTheKeyboardToNoStaleWindow) {
    // The user worked in an X11 terminal once and opened and closed the panel from it.
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return pillShown(); }));
    // Then moved on to a native Wayland program, and clicks the pill from there.
    startTerminal("weston-terminal", waylandTyped);
    // GNOME opens it behind the focused terminal, next in its window switcher: Alt+Tab gives it
    // the keyboard.
    gnome->pressChord({Gnome::alt, Gnome::tab});
    ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "wayland"; }))
        << "the Wayland terminal never had the keyboard";
    clickOnXWindow(panelFrame().center());
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); })) << "the click did not open the panel";
    testing::runEventsFor(600);  // for the picture: the panel's opening has come to rest
    keepScreen("01-opened-by-click");
    gnome->pressChord({Gnome::escape});
    ASSERT_TRUE(within(3000, [&] { return pillShown(); })) << "Escape did not close the panel";
    testing::runEventsFor(500);
    keepScreen("02-closed");
    EXPECT_NE(keyboardOwner(), "xterm") << "the keyboard went to a terminal the user left long ago";
}

TEST_F(GnomeDesktop, ASecondStartWithSettingsOpenBringsSettingsForward) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    gnome->pressChord({Gnome::control, ','});
    ASSERT_TRUE(within(5000, [&] { return windowsNamed("Settings").size() == 1; })) << "Settings did not open";
    const xcb_window_t settings = windowsNamed("Settings")[0];
    ASSERT_TRUE(within(5000, [&] { return activeWindow() == settings; }));
    // The user goes back to the terminal, which covers Settings, and starts Quibo again.
    clickOnXWindow({100, 620});
    ASSERT_TRUE(within(5000, [&] { return activeWindow() != settings; }));
    keepScreen("01-settings-behind");

    QProcess& second = startQuibo();
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(within(5000, [&] { return activeWindow() == settings; })) << "Settings did not come forward";
    keepScreen("02-settings-forward");
    EXPECT_EQ(panelHeight(), 0) << "the pill shows while Settings is open";
}

TEST_F(GnomeDesktop, AClickOnTheEmptyDesktopClosesThePanel) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    testing::runEventsFor(600);  // for the picture: the panel's opening has come to rest
    keepScreen("01-open");
    // GNOME's background is no window: the click moves no keyboard focus.
    clickOnXWindow({1100, 700});
    EXPECT_TRUE(within(3000, [&] { return pillShown(); })) << "the panel stayed open";
    testing::runEventsFor(600);
    keepScreen("02-closed");
    EXPECT_EQ(keyboardOwner(), "xterm") << "the keyboard did not go back where it was";
}

// A GNOME user who also has KDE's desktop portal installed (for KDE programs, or a second
// desktop): the portal's front end offers global shortcuts on GNOME through KDE's back end,
// which the session bus starts when Quibo asks, and which holds no shortcuts outside KDE Plasma.
class GnomeDesktopWithKdePortal : public GnomeDesktop {
protected:
    Gnome::Portals portals() const override { return Gnome::Portals::everyInstalled; }

    // Whether another X client holds Ctrl+Alt+Space on the root window: a grab of it by this
    // test is refused then, and otherwise let go at once, with the server held meanwhile so that
    // no other client's grab can meet it.
    bool toggleChordGrabbed() {
        const xcb_setup_t* setup = xcb_get_setup(x);
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
            xcb_get_keyboard_mapping_reply(
                x, xcb_get_keyboard_mapping(x, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr),
            &free);
        if (!mapping) return false;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        xcb_keycode_t space = 0;
        for (int code = setup->min_keycode; code <= setup->max_keycode && !space; ++code)
            if (keysyms[(code - setup->min_keycode) * mapping->keysyms_per_keycode] == ' ') space = xcb_keycode_t(code);
        if (!space) return false;
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        xcb_grab_server(x);
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> refused(
            xcb_request_check(x, xcb_grab_key_checked(x, 1, root(), modifiers, space, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)),
            &free);
        if (!refused) xcb_ungrab_key(x, space, root(), modifiers);
        xcb_ungrab_server(x);
        xcb_flush(x);
        return refused && refused->error_code == XCB_ACCESS;
    }
};

TEST_F(GnomeDesktopWithKdePortal, TheChordFromAnX11ProgramStillTogglesThePanel) {
    if (!testing::DesktopPortal::kdeInstalled()) GTEST_SKIP() << "KDE's desktop portal is not installed";
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    // KDE's back end runs (the portal started it) and opens no session for Quibo, which then
    // grabs the chord itself.
    EXPECT_TRUE(within(15000, [&] { return gnome->serviceRegistered("org.freedesktop.impl.portal.desktop.kde"); }))
        << "KDE's portal back end never started";
    ASSERT_TRUE(within(15000, [&] { return toggleChordGrabbed(); })) << "Quibo never grabbed Ctrl+Alt+Space";
    EXPECT_EQ(presses(4, "01-open-from-xterm"), 4);
}

}  // namespace
}  // namespace quibo
