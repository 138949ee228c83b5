// The hover of the panel's controls follows the real pointer: a window hidden under it, a menu
// that takes it, a control moved from under it. The pointer is moved as a user would move it,
// and the fills are read from renders.

#include "Views/Theme/HoverTracking.hpp"

#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/ListRow.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quibo;
using namespace quibo::testing;

namespace {

class HoverTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Theme::setReduceMotionOverride(true);
        window.resize(320, 200);
        window.move(100, 100);
        gear = new IconButton("gearshape", "Settings", &window);
        gear->move(20, 20);
        row = new ListRow(false, {}, new QLabel("Fix the login redirect"), &window);
        row->setGeometry(20, 80, 280, 40);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }

    // The pointer moved onto the widget's middle, as a mouse would move it there.
    static void pointAt(QWidget* widget) {
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
        QEnterEvent enter(widget->rect().center(), widget->rect().center(), QCursor::pos());
        QApplication::sendEvent(widget, &enter);
    }
    static void pointAway() { QCursor::setPos(QPoint(5, 5)); }

    int gearFill() const { return greyOnWhite(render(*gear), 3, gear->height() / 2); }

    QWidget window;
    IconButton* gear = nullptr;
    ListRow* row = nullptr;
};

}  // namespace

TEST_F(HoverTrackingTest, AWindowHiddenUnderThePointerTakesTheHoverWithIt) {
    pointAt(gear);
    ASSERT_TRUE(gear->hovering());
    EXPECT_EQ(gearFill(), 239);

    // Put aside (the settings window opens) and brought back with the pointer elsewhere.
    window.hide();
    EXPECT_FALSE(gear->hovering());
    pointAway();
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(gear->hovering());
    EXPECT_EQ(gearFill(), 255);

    // Brought back under a pointer that stands on the button, it is hovered without a move.
    window.hide();
    QCursor::setPos(gear->mapToGlobal(gear->rect().center()));
    window.show();
    EXPECT_TRUE(waitUntil([&] { return gear->hovering(); }));
}

TEST_F(HoverTrackingTest, AMenuThatTakesThePointerClearsTheHoverUnderIt) {
    pointAt(gear);
    pointAt(row);
    ASSERT_TRUE(row->hovering());
    QMenu menu;
    menu.addAction("Add Workspace…");
    menu.popup(row->mapToGlobal(QPoint(0, row->height())));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    EXPECT_TRUE(waitUntil([&] { return !row->hovering(); }));

    // Chosen with the pointer on the item, below the row: the row stays clear after the menu.
    QCursor::setPos(menu.mapToGlobal(menu.rect().center()));
    menu.close();
    EXPECT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
    runEventsFor(20);
    EXPECT_FALSE(row->hovering());
    EXPECT_FALSE(gear->hovering());
}

TEST_F(HoverTrackingTest, AControlMovedFromUnderAStillPointerIsNoLongerHovered) {
    pointAt(row);
    ASSERT_TRUE(row->hovering());
    row->move(20, 140);  // a banner pushed the list down
    EXPECT_FALSE(row->hovering());
    EXPECT_EQ(greyOnWhite(render(*row), 5, row->height() / 2), 255);
}
