#include "App/PanelController.hpp"

#include "App/HotKeyCenter.hpp"
#include "App/NotchPanel.hpp"
#include "AppModelTesting.hpp"
#include "DesktopTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Theme/Motion.hpp"
#include "Views/Theme/ReduceMotion.hpp"

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quibo {
namespace {

// Where the X server has the window, which is what the user sees.
QRect onScreen(QWidget& window) {
    auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
    const auto id = static_cast<xcb_window_t>(window.winId());
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    auto* root = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, geometry ? geometry->root : 0, 0, 0), nullptr);
    QRect frame;
    if (geometry && root) frame = QRect(root->dst_x, root->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(root);
    xcb_disconnect(connection);
    return frame;
}

// Whether a click at this point of the screen would go to the window, as the X server decides
// it: by the input shape of the window and of the window manager's frame around it, which the
// window manager copies from the window when it hears of a change.
bool takesClickAt(QWidget& window, QPoint point) {
    auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window.winId()), nullptr);
    bool takes = true;
    for (xcb_window_t id : {static_cast<xcb_window_t>(window.winId()), tree ? tree->parent : xcb_window_t(XCB_NONE)}) {
        if (!tree || id == tree->root || id == XCB_NONE) continue;
        auto* origin = xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, tree->root, 0, 0), nullptr);
        auto* shape = xcb_shape_get_rectangles_reply(connection, xcb_shape_get_rectangles(connection, id, XCB_SHAPE_SK_INPUT), nullptr);
        bool inside = false;
        if (origin && shape) {
            auto* rectangles = xcb_shape_get_rectangles_rectangles(shape);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
                inside = inside || QRect(origin->dst_x + rectangles[i].x, origin->dst_y + rectangles[i].y,
                                         rectangles[i].width, rectangles[i].height).contains(point);
        }
        takes = takes && inside;
        free(origin);
        free(shape);
    }
    free(tree);
    xcb_disconnect(connection);
    return takes;
}

// Another program that takes the whole keyboard for a moment, as a global shortcut of its own or
// a screenshot tool does.
class KeyboardGrabber {
public:
    KeyboardGrabber() : connection_(xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr)) {}
    ~KeyboardGrabber() { xcb_disconnect(connection_); }

    bool grab() {
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto* reply = xcb_grab_keyboard_reply(
            connection_,
            xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        return grabbed;
    }
    void ungrab() {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

// Whether the window shows on the current virtual desktop, as the X server has it: it and every
// window around it (the window manager's frame) mapped.
bool viewable(QWidget& window) {
    auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window.winId())), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    xcb_disconnect(connection);
    return shown;
}

// A window of another kind behind the panel, counting the clicks that reach it.
class WindowBehind : public QWidget {
public:
    WindowBehind() {
        setWindowTitle("Behind");
        setGeometry(100, 0, 1080, 700);
        show();
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

class PanelWindow : public testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Theme::setReduceMotionOverride(false);
    }
    void TearDown() override {
        panel.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    PanelController& makePanel() {
        makeModel();
        panel = std::make_unique<PanelController>(*model);
        return *panel;
    }

    // Shown by the window manager and in place: until openbox has mapped the window, the server
    // may still hold a place asked for before the window manager placed it.
    bool settlesAt(QRect frame) {
        return testing::waitUntil([&] { return viewable(panel->window()) && onScreen(panel->window()) == frame; });
    }

    std::unique_ptr<PanelController> panel;
};

TEST_F(PanelWindow, PillHangsAtTheTopCentreAndWrapsAFixedNotch) {
    auto& controller = makePanel();
    // 1280 wide: centred, 6 points below the top of the work area.
    EXPECT_TRUE(settlesAt(QRect(555, 6, 170, 30))) << onScreen(controller.window()).x();
    EXPECT_FALSE(model->panelContentEnabled());

    controller.setFixedGeometry(PanelController::Geometry{true, 200, 32});
    EXPECT_TRUE(settlesAt(QRect(492, 0, 296, 32))) << "at the very top edge, around the notch";
}

TEST_F(PanelWindow, ExpandGrowsAtOnceAndSettlesWithShadowRoomThenCollapsesBack) {
    auto& controller = makePanel();
    ASSERT_TRUE(settlesAt(QRect(555, 6, 170, 30)));

    controller.expand();
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(model->panelContentEnabled()) << "content is enabled from the start of the opening";
    // The composer with no text: 640 × 300, and 40 points for the shadow left, right and below.
    const QRect expanded(320 - 40, 6, 640 + 80, 300 + 40);
    EXPECT_EQ(controller.window().geometry(), expanded.united(QRect(555, 6, 170, 30)));
    EXPECT_TRUE(settlesAt(expanded));
    EXPECT_EQ(controller.surfaceRect(), QRect(320, 6, 640, 300));

    model->setRoute(AppModel::Route::history);  // the model asks for a new layout
    EXPECT_TRUE(settlesAt(QRect(280, 6, 720, 560)));

    controller.collapse(false);
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(model->panelContentEnabled()) << "until the closing has settled";
    EXPECT_EQ(controller.window().geometry(), QRect(280, 6, 720, 560)) << "the large frame stays while it closes";
    EXPECT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    EXPECT_FALSE(model->panelContentEnabled());
}

TEST_F(PanelWindow, ClicksInTheTransparentMarginReachTheWindowBehindAndCollapseThePanel) {
    WindowBehind behind;
    ASSERT_TRUE(testing::waitUntil([&] { return behind.isActiveWindow(); }));
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(settlesAt(QRect(280, 6, 720, 340)));
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));

    // In the shadow margin left of the surface, inside the panel's window.
    ASSERT_TRUE(testing::waitUntil([&] { return !takesClickAt(controller.window(), QPoint(300, 100)); }));
    EXPECT_TRUE(takesClickAt(controller.window(), QPoint(330, 100))) << "the surface itself takes clicks";
    testing::clickAt(QPoint(300, 100));
    EXPECT_TRUE(testing::waitUntil([&] { return behind.clicks == 1; }))
        << "the click stayed in the panel: " << testing::xdotool({"getmouselocation"}).toStdString()
        << " behind at " << onScreen(behind).x() << "," << onScreen(behind).y() << " panel "
        << onScreen(controller.window()).x() << "," << onScreen(controller.window()).width();
    EXPECT_TRUE(testing::waitUntil([&] { return !model->isExpanded(); })) << "focus went elsewhere";
    EXPECT_TRUE(behind.isActiveWindow());
}

TEST_F(PanelWindow, FocusLossLeavesThePanelOpenWhenThePreferenceIsOff) {
    WindowBehind behind;
    Preferences::setCollapseOnFocusLoss(false);
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));
    testing::clickAt(QPoint(200, 400));
    ASSERT_TRUE(testing::waitUntil([&] { return behind.isActiveWindow(); }));
    testing::runEventsFor(200);
    EXPECT_TRUE(model->isExpanded());
}

TEST_F(PanelWindow, AnotherProgramsKeyboardGrabLeavesTheOpenPanelOpen) {
    WindowBehind behind;
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(settlesAt(QRect(280, 6, 720, 340)));
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));

    KeyboardGrabber other;
    ASSERT_TRUE(other.grab());
    testing::runEventsFor(300);
    other.ungrab();
    testing::runEventsFor(300);
    EXPECT_TRUE(model->isExpanded()) << "the grab was taken for the user leaving";
    EXPECT_TRUE(controller.window().isActiveWindow()) << "the panel did not get the keyboard back";

    // Leaving for real still closes it.
    testing::clickAt(QPoint(200, 500));
    EXPECT_TRUE(testing::waitUntil([&] { return !model->isExpanded(); }));
}

TEST_F(PanelWindow, HoldingTheDictationChordInTheOpenPanelGivesOnePressAndOneReleaseAndKeepsItOpen) {
    HotKeyCenter hotKeys;
    std::vector<std::pair<bool, HotKeyCenter::Action>> heard;
    hotKeys.setOnPress([&](HotKeyCenter::Action action) { heard.emplace_back(true, action); });
    hotKeys.setOnRelease([&](HotKeyCenter::Action action) { heard.emplace_back(false, action); });
    ASSERT_TRUE(hotKeys.registerShortcut(HotKeyCenter::Action::pushToTalk, Shortcut::defaultPushToTalk()));
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));

    // Held for a second, as the user speaks: the chord's grab has the keyboard meanwhile.
    testing::xdotool({"keydown", "ctrl+alt+d", "sleep", "1", "keyup", "d", "keyup", "ctrl+alt"});
    EXPECT_TRUE(testing::waitUntil([&] { return heard.size() >= 2; }));
    testing::runEventsFor(300);
    using Action = HotKeyCenter::Action;
    EXPECT_EQ(heard, (std::vector<std::pair<bool, Action>>{{true, Action::pushToTalk}, {false, Action::pushToTalk}}));
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(controller.window().isActiveWindow());
}

TEST_F(PanelWindow, PillAndPanelShowOnEveryDesktopAlsoAfterTheSettingsWindow) {
    if (testing::xdotool({"get_num_desktops"}).trimmed().toInt() < 3) testing::xdotool({"set_num_desktops", "3"});
    auto& controller = makePanel();
    ASSERT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    const auto properties = testing::desktop->run(
        "xprop", {"-id", QString::number(controller.window().winId()), "_NET_WM_DESKTOP", "_NET_WM_STATE"});
    EXPECT_TRUE(properties.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << properties.toStdString();

    // Shown again after the settings window, as a fresh window to the window manager.
    controller.prepareForSecondaryWindow();
    controller.restoreAfterSecondaryWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return viewable(controller.window()); }));
    for (const char* desktop : {"1", "2", "0"}) {
        SCOPED_TRACE(desktop);
        testing::xdotool({"set_desktop", desktop});
        ASSERT_TRUE(testing::waitUntil([&] { return testing::xdotool({"get_desktop"}).trimmed() == desktop; }));
        // A moment for the window manager to hide what belongs to the desktop that was left.
        testing::runEventsFor(300);
        EXPECT_TRUE(viewable(controller.window()));
        if (QString(desktop) == "1") {
            controller.expand();
            EXPECT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }))
                << "the panel opens where the user is";
            controller.collapse(false);
        }
    }
}

// Another program's window named `name`, at `place` ("400x200+100+300").
class OtherProgram {
public:
    OtherProgram(const QString& name, const QString& place) {
        process_.setProcessEnvironment(testing::desktop->environment());
        process_.start("xmessage", {"-geometry", place, "-title", name, name});
        window_ = testing::xdotool({"search", "--sync", "--name", "^" + name + "$"}).split('\n').front();
    }
    ~OtherProgram() { end(); }
    void end() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    const QString& window() const { return window_; }
    void activate() { testing::xdotool({"windowactivate", "--sync", window_}); }

private:
    QProcess process_;
    QString window_;
};

// The window openbox says has the keyboard. Between one window letting go and the next taking
// the keyboard, the window manager may briefly name no active window at all, which xdotool
// reports as an error.
QString activeWindow() {
    try {
        return testing::xdotool({"getactivewindow"}).trimmed();
    } catch (const std::exception&) {
        return QString();
    }
}

TEST_F(PanelWindow, CollapsingHandsTheKeyboardBackToThePreviousWindow) {
    // Another program's window has the keyboard when the panel opens.
    OtherProgram other("Another program", "400x200+100+300");
    other.activate();

    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));
    EXPECT_EQ(controller.previousWindow(), other.window().toULongLong());
    controller.expand();
    EXPECT_TRUE(model->isExpanded()) << "expanding again only refocuses";
    EXPECT_EQ(controller.previousWindow(), other.window().toULongLong()) << "the panel itself is never remembered";

    controller.collapse(true);
    EXPECT_TRUE(testing::waitUntil([&] { return activeWindow() == other.window(); }));
}

TEST_F(PanelWindow, CollapsingAfterThePreviousWindowClosedHandsTheKeyboardToTheOneUsedBefore) {
    // The user worked in one program, then in another, opened the panel from the second, and the
    // second ended meanwhile: there is no window to name, and the window manager's own choice,
    // the window used before, gets the keyboard; the collapsed pill never keeps it.
    OtherProgram first("First program", "300x200+100+300"), second("Second program", "300x200+700+300");
    first.activate();
    second.activate();
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));
    second.end();
    controller.collapse(true);
    EXPECT_TRUE(testing::waitUntil([&] { return activeWindow() == first.window(); })) << "the keyboard stayed with Quibo";
    EXPECT_TRUE(testing::waitUntil([&] { return controller.window().isVisible() && viewable(controller.window()); }))
        << "the pill did not come back";
    EXPECT_EQ(activeWindow(), first.window()) << "the pill took the keyboard back";
}

TEST_F(PanelWindow, AClickOnAnotherWindowLeavesTheKeyboardThere) {
    OtherProgram openedFrom("First program", "300x200+100+300"), clicked("Second program", "300x200+700+300");
    openedFrom.activate();
    auto& controller = makePanel();
    controller.expand();
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));
    testing::clickAt(QPoint(850, 450));
    ASSERT_TRUE(testing::waitUntil([&] { return !model->isExpanded(); })) << "the panel stayed open";
    EXPECT_TRUE(testing::waitUntil([&] { return activeWindow() == clicked.window(); }));
    testing::runEventsFor(500);
    EXPECT_EQ(activeWindow(), clicked.window()) << "the keyboard went back to the window the panel was opened from";
}

TEST_F(PanelWindow, TheWindowManagersCloseKeyLeavesThePanelOpen) {
    auto& controller = makePanel();
    ASSERT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    controller.expand();
    ASSERT_TRUE(settlesAt(QRect(280, 6, 720, 340)));
    ASSERT_TRUE(testing::waitUntil([&] { return controller.window().isActiveWindow(); }));

    // openbox's Alt+F4 closes the window that has the keyboard, as GNOME's does.
    testing::xdotool({"key", "alt+F4"});
    testing::runEventsFor(500);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(viewable(controller.window())) << "Alt+F4 took the panel away";
    EXPECT_TRUE(controller.window().isVisible());
}

TEST_F(PanelWindow, SettingsWindowPutsThePanelAsideAndItComesBackCollapsed) {
    auto& controller = makePanel();
    // On screen before anyone can reach for the settings.
    ASSERT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    controller.expand();
    controller.prepareForSecondaryWindow();
    EXPECT_FALSE(model->isExpanded());
    EXPECT_FALSE(controller.window().isVisible());
    controller.expand();
    EXPECT_FALSE(model->isExpanded()) << "hidden, the panel does not open";
    controller.restoreAfterSecondaryWindow();
    EXPECT_TRUE(controller.window().isVisible());
    EXPECT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    EXPECT_FALSE(model->isExpanded());
}

TEST_F(PanelWindow, TranslucentPillStaysAboveOutOfTheTaskBar) {
    WindowBehind behind;
    auto& controller = makePanel();
    ASSERT_TRUE(settlesAt(QRect(555, 6, 170, 30)));
    testing::runEventsFor(500);
    testing::desktop->screenshot(QUIBO_BINARY_DIR "/panel-pill.png");
    const auto state = testing::desktop->run("xprop", {"-id", QString::number(controller.window().winId()), "_NET_WM_STATE"});
    EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_ABOVE")) << state.toStdString();
    controller.expand();
    ASSERT_TRUE(settlesAt(QRect(280, 6, 720, 340)));
    testing::runEventsFor(800);
    testing::desktop->screenshot(QUIBO_BINARY_DIR "/panel-expanded.png");
    QImage pill(QUIBO_BINARY_DIR "/panel-pill.png");
    ASSERT_FALSE(pill.isNull());
    // Black in the middle of the pill, the window behind just outside its rounded corner.
    EXPECT_EQ(pill.pixelColor(640, 21), QColor(0, 0, 0));
    EXPECT_EQ(pill.pixelColor(556, 7), pill.pixelColor(540, 7));
}

}  // namespace
}  // namespace quibo
