#include "Views/Theme/RToggle.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::greyOnWhite;

TEST(RToggle, AClickOrSpaceFlipsTheValueAndTheTrackShowsIt) {
    Theme::setReduceMotionOverride(true);
    RToggle toggle("Completion notifications");
    toggle.resize(toggle.sizeHint());
    std::vector<bool> values;
    QObject::connect(&toggle, &RToggle::toggled, [&](bool on) { values.push_back(on); });

    // Off: the light track shows left of the knob's centre... on: black on the left, knob right.
    EXPECT_EQ(greyOnWhite(quibo::testing::render(toggle), 27, 9), 218);
    quibo::testing::click(&toggle);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.knobPosition(), 1.0);
    EXPECT_EQ(greyOnWhite(quibo::testing::render(toggle), 5, 9), 0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&toggle, &down);
    QApplication::sendEvent(&toggle, &up);
    EXPECT_EQ(values, (std::vector<bool>{true, false}));
    Theme::setReduceMotionOverride(std::nullopt);
}

TEST(RToggle, TheTitleIsOnlyItsNameAndTheKnobSlides) {
    Theme::setReduceMotionOverride(false);
    RToggle toggle("Ask for missing information");
    EXPECT_EQ(toggle.accessibleName(), "Ask for missing information");
    EXPECT_EQ(toggle.toolTip(), "Ask for missing information");
    EXPECT_EQ(toggle.sizeHint(), QSize(RToggle::width, RToggle::height));  // no room for a drawn title
    toggle.setChecked(true);
    EXPECT_LT(toggle.knobPosition(), 1.0);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return toggle.knobPosition() == 1.0; }));
    Theme::setReduceMotionOverride(std::nullopt);
}
