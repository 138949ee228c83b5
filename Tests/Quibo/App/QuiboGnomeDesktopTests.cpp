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
#include "TypedTerminals.hpp"
#include "XWindows.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QRect>
#include <QProcess>

#include <algorithm>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quibo {
namespace {

namespace fs = std::filesystem;
using Gnome = testing::GnomeShellSession;

const char* const quiboProgram = QUIBO_BINARY_DIR "/bin/quibo";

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
        x = std::make_unique<testing::XWindows>(gnome->display(), gnome->xauthority());
        terminals = std::make_unique<testing::TypedTerminals>(
            folder.path(), [this](const QString& program, const QStringList& arguments) -> QProcess& {
                return gnome->launch(program, arguments);
            },
            [this](const std::string& letters) { gnome->type(letters); });
    }

    void TearDown() override {
        if (HasFailure() && gnome) {
            try {
                gnome->screenshot(screens / "failure.png");
            } catch (const std::exception&) {
            }
            std::cerr << gnome->log();
        }
        terminals.reset();
        x.reset();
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
        ASSERT_TRUE(testing::waitUntil([&] { return x->pillShown(); })) << "the pill did not show";
        // Small, at the bottom left: GNOME then finds room for a Wayland terminal in the middle.
        // A window it opens over the one with the keyboard gets a banner ("… is ready") at the
        // top centre, over the pill.
        terminals->start("xterm", "40x10+0+500");
        ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "xterm"; })) << "the terminal never had the keyboard";
    }
    // A native Wayland terminal, with the keyboard: GNOME opens it behind the focused terminal,
    // next in its window switcher, where Alt+Tab finds it.
    void switchToAWaylandTerminal() {
        terminals->start("wayland");
        gnome->pressChord({Gnome::alt, Gnome::tab});
        ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "wayland"; }))
            << "the Wayland terminal never had the keyboard";
    }
    std::string keyboardOwner() { return terminals->keyboardOwner(); }

    bool pillShown() { return x->pillShown(); }
    bool panelOpen() { return x->panelOpen(); }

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
                xcb_query_pointer_reply(x->connection(), xcb_query_pointer(x->connection(), x->root()), nullptr), &free);
            return pointer && QPoint(pointer->root_x, pointer->root_y) == at;
        };
        for (int attempt = 0; attempt < 3 && !arrived(); ++attempt) {
            gnome->moveTo(at.x(), at.y());
            within(1000, arrived);
        }
        ASSERT_TRUE(arrived()) << "the pointer did not reach " << at.x() << "," << at.y();
        gnome->click();
    }
    // A click on a native Wayland window: XWayland never learns where the pointer is over one,
    // and the compositor takes the pointer's steps and the click in order.
    void clickOnWaylandWindow(QPoint at) {
        gnome->moveTo(at.x(), at.y());
        gnome->click();
    }

    void keepScreen(const std::string& step) { gnome->screenshot(screens / (step + ".png")); }

    TemporaryFolder folder;
    fs::path screens;
    std::unique_ptr<Gnome> gnome;
    std::unique_ptr<testing::XWindows> x;
    std::unique_ptr<testing::TypedTerminals> terminals;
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
    ASSERT_EQ(x->windowsNamed("Quibo").size(), 1u);
    for (const auto& action : x->atomNames(x->windowsNamed("Quibo")[0], "_NET_WM_ALLOWED_ACTIONS"))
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

TEST_F(GnomeDesktop, ClosingThePanelByItsKeysOrTheDesktopGivesTheKeyboardBackToTheNativeWaylandProgram) {
    // The user worked in an X11 terminal once and opened and closed the panel from it.
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return pillShown(); }));
    // Then moved on to a native Wayland program, which no X client can see or name.
    switchToAWaylandTerminal();
    if (HasFatalFailure()) return;

    // From there the chord does nothing (GNOME offers no global shortcuts), so the panel opens
    // by a click on the pill or a second start of quibo (a custom shortcut of GNOME's runs that),
    // and closes by its own keys or a click on the empty desktop.
    struct Way {
        const char* open;
        const char* close;
    };
    const Way ways[] = {{"click", "escape"}, {"click", "chord"}, {"second start", "escape"},
                        {"second start", "desktop click"}};
    int step = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string("opened by ") + way.open + ", closed by " + way.close);
        if (std::string(way.open) == "click") {
            clickOnXWindow(x->panelFrame().center());
        } else {
            QProcess& second = startQuibo();
            ASSERT_TRUE(second.waitForFinished(30000)) << "the second start kept running";
        }
        ASSERT_TRUE(within(3000, [&] { return x->panelActive(); })) << "the panel did not open with the keyboard";
        testing::runEventsFor(600);  // for the picture: the panel's opening has come to rest
        keepScreen(std::to_string(++step) + "-opened-by-" + way.open);
        if (std::string(way.close) == "escape") gnome->pressChord({Gnome::escape});
        else if (std::string(way.close) == "chord") toggleChord();
        else clickOnXWindow({1100, 700});
        ASSERT_TRUE(within(3000, [&] { return pillShown(); })) << "the panel did not close";
        EXPECT_EQ(keyboardOwner(), "wayland") << "the keyboard did not go back to the Wayland terminal";
        keepScreen(std::to_string(++step) + "-closed-by-" + way.close);
    }
    // Nor does a workspace round trip leave it anywhere else.
    gnome->pressChord({Gnome::super, Gnome::pageDown});
    testing::runEventsFor(1000);
    gnome->pressChord({Gnome::super, Gnome::pageUp});
    testing::runEventsFor(1000);
    EXPECT_EQ(keyboardOwner(), "wayland");
}

TEST_F(GnomeDesktop, ClosingThePanelAfterTheX11ProgramItWasOpenedFromEndedGivesTheKeyboardToTheOneUsedBefore) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    switchToAWaylandTerminal();
    if (HasFatalFailure()) return;
    // Back to the X11 terminal, the panel opened from it, and the terminal ends meanwhile.
    clickOnXWindow({100, 620});
    ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "xterm"; }));
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    terminals->process("xterm").terminate();
    ASSERT_TRUE(terminals->process("xterm").waitForFinished(10000));
    ASSERT_TRUE(within(5000, [&] { return x->windowsNamed("xterm").empty(); }));
    gnome->pressChord({Gnome::escape});
    ASSERT_TRUE(within(3000, [&] { return pillShown(); }));
    EXPECT_EQ(keyboardOwner(), "wayland");
}

TEST_F(GnomeDesktop, AClickOnAnotherWindowClosesThePanelAndTheKeyboardStaysWhereTheUserPutIt) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    terminals->start("wayland");
    terminals->start("xterm2", "40x10-0-0");
    // Where GNOME put the Wayland terminal (in the middle) and the second X11 one (bottom right).
    struct Target {
        const char* terminal;
        QPoint at;
    };
    for (const Target& target : {Target{"wayland", {640, 400}}, Target{"xterm2", {1100, 700}}}) {
        SCOPED_TRACE(target.terminal);
        // The panel opened from the first terminal.
        clickOnXWindow({100, 620});
        ASSERT_TRUE(testing::waitUntil([&] { return keyboardOwner() == "xterm"; }));
        toggleChord();
        ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
        testing::runEventsFor(600);
        if (std::string(target.terminal) == "wayland") clickOnWaylandWindow(target.at);
        else clickOnXWindow(target.at);
        ASSERT_TRUE(within(3000, [&] { return pillShown(); })) << "the panel stayed open";
        testing::runEventsFor(500);
        keepScreen(std::string("closed-by-a-click-on-") + target.terminal);
        EXPECT_EQ(keyboardOwner(), target.terminal);
    }
}

TEST_F(GnomeDesktop, NeitherTheWindowMenuNorAnotherProgramTakesThePillOffItsWorkspacesOrFromAbove) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    ASSERT_EQ(x->windowsNamed("Quibo").size(), 1u);
    const xcb_window_t pill = x->windowsNamed("Quibo")[0];
    // On every workspace and above other windows, as GNOME has it.
    const std::function<bool()> inPlace = [&] {
        const auto desktop = x->property<uint32_t>(pill, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        const auto states = x->property<xcb_atom_t>(pill, "_NET_WM_STATE", XCB_ATOM_ATOM);
        const auto holds = [&](const char* state) { return std::find(states.begin(), states.end(), x->atom(state)) != states.end(); };
        return desktop == std::vector<uint32_t>{0xFFFFFFFF} && holds("_NET_WM_STATE_STICKY") && holds("_NET_WM_STATE_ABOVE");
    };
    ASSERT_TRUE(within(3000, inPlace));

    // GNOME's window menu (Alt+Space) on the open panel offers neither "Always on Top" nor
    // "Always on Visible Workspace": the picture shows both greyed out. Its keys reach no further
    // than the entries it offers, "Take Screenshot" here; before, one Down and Return unticked
    // "Always on Top" and a second Down "Always on Visible Workspace".
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    testing::runEventsFor(600);
    for (int downs : {1, 2}) {
        gnome->pressChord({Gnome::alt, ' '});
        testing::runEventsFor(800);
        if (downs == 1) keepScreen("01-window-menu");
        for (int down = 0; down < downs; ++down) gnome->pressChord({Gnome::down});
        gnome->pressChord({Gnome::enter});
        testing::runEventsFor(800);
        EXPECT_TRUE(inPlace()) << "the window menu took the pill off its place (" << downs << " down)";
    }
    gnome->pressChord({Gnome::escape});
    ASSERT_TRUE(within(3000, [&] { return pillShown(); }));

    // What those entries, and a pager's "only on this workspace", ask of the window manager,
    // asked by another program: the pill asks for its place again.
    x->askWindowManager(pill, "_NET_WM_STATE", {0 /* remove */, x->atom("_NET_WM_STATE_STICKY"), x->atom("_NET_WM_STATE_ABOVE"), 2});
    x->askWindowManager(pill, "_NET_WM_DESKTOP", {0, 2});
    testing::runEventsFor(500);
    EXPECT_TRUE(within(3000, inPlace)) << "the pill stayed off its place";

    // Unmapped by another program, it comes back in its place, above the window the user works
    // in.
    xcb_unmap_window(x->connection(), pill);
    xcb_flush(x->connection());
    ASSERT_TRUE(within(3000, [&] { return x->panelHeight() == 0; }));
    ASSERT_TRUE(within(5000, [&] { return pillShown(); })) << "the pill did not come back";
    EXPECT_TRUE(within(3000, inPlace));
    clickOnXWindow({100, 620});
    ASSERT_TRUE(within(3000, [&] { return x->activeWindow() == x->windowsNamed("xterm").at(0); }));
    EXPECT_GT(x->stackingPlace(pill), x->stackingPlace(x->windowsNamed("xterm").at(0)))
        << "the pill came back below the terminal";
}

TEST_F(GnomeDesktop, ASecondStartWithSettingsOpenBringsSettingsForward) {
    startQuiboBesideXterm();
    if (HasFatalFailure()) return;
    toggleChord();
    ASSERT_TRUE(within(3000, [&] { return panelOpen(); }));
    gnome->pressChord({Gnome::control, ','});
    ASSERT_TRUE(within(5000, [&] { return x->windowsNamed("Settings").size() == 1; })) << "Settings did not open";
    const xcb_window_t settings = x->windowsNamed("Settings")[0];
    ASSERT_TRUE(within(5000, [&] { return x->activeWindow() == settings; }));
    // The user goes back to the terminal, which covers Settings, and starts Quibo again.
    clickOnXWindow({100, 620});
    ASSERT_TRUE(within(5000, [&] { return x->activeWindow() != settings; }));
    keepScreen("01-settings-behind");

    QProcess& second = startQuibo();
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(within(5000, [&] { return x->activeWindow() == settings; })) << "Settings did not come forward";
    keepScreen("02-settings-forward");
    EXPECT_EQ(x->panelHeight(), 0) << "the pill shows while Settings is open";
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
        xcb_connection_t* c = x->connection();
        const xcb_setup_t* setup = xcb_get_setup(c);
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
            xcb_get_keyboard_mapping_reply(
                c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr),
            &free);
        if (!mapping) return false;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        xcb_keycode_t space = 0;
        for (int code = setup->min_keycode; code <= setup->max_keycode && !space; ++code)
            if (keysyms[(code - setup->min_keycode) * mapping->keysyms_per_keycode] == ' ') space = xcb_keycode_t(code);
        if (!space) return false;
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        xcb_grab_server(c);
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> refused(
            xcb_request_check(c, xcb_grab_key_checked(c, 1, x->root(), modifiers, space, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)),
            &free);
        if (!refused) xcb_ungrab_key(c, space, x->root(), modifiers);
        xcb_ungrab_server(c);
        xcb_flush(c);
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

