#include "Views/Theme/Waveform.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"

#include <QAccessible>

#include <gtest/gtest.h>

#include <limits>

using namespace quibo;

TEST(Waveform, BarHeightsFollowTheLevelWithATwoPointFloor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float level; double height; };
    const Case cases[] = {{0, 2}, {0.1f, 2}, {0.5f, 8}, {1, 16}, {2, 32}, {nan, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_DOUBLE_EQ(Waveform::barHeight(c.level), c.height);
    }
}

// The bars drawn for 0, 0.5, 1, 2 and NaN, measured in the render: each grows up and down from
// the middle line.
TEST(Waveform, DrawsOneCentredCapsulePerLevel) {
    Waveform meter(Theme::text);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    meter.setLevels({0, 0.5f, 1, 2, nan});
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return meter.shownHeights()[3] == 32; }));
    meter.resize(meter.sizeHint());
    EXPECT_EQ(meter.sizeHint(), QSize(5 * 2 + 4 * 2, 32));
    const QImage image = quibo::testing::render(meter);
    const int expected[] = {2, 8, 16, 32, 2};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QRect bar = quibo::testing::inkBounds(image, 250, QRect(i * 4, 0, 2, 32));
        EXPECT_EQ(bar.height(), expected[i]);
        EXPECT_EQ(bar.width(), 2);
        EXPECT_EQ(bar.top() + bar.bottom() + 1, 32);  // centred on the middle line
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&meter)->state().invisible, 1u);
}

TEST(Waveform, FourteenBarsAre54WideAndNoLevelsDrawNothing) {
    Waveform meter(Theme::notchText);
    meter.setLevels(std::vector<float>(14, 0.5f));
    EXPECT_EQ(meter.sizeHint().width(), 54);
    Waveform empty(Theme::text);
    empty.setLevels({});
    EXPECT_EQ(empty.sizeHint().width(), 0);
    EXPECT_TRUE(empty.shownHeights().empty());
}

// The level animation is the meter's own and stays under Reduce Motion.
TEST(Waveform, LevelsMoveLinearlyEvenUnderReduceMotion) {
    Theme::setReduceMotionOverride(true);
    Waveform meter(Theme::text);
    meter.setLevels({0});
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return meter.shownHeights()[0] == 2; }));
    meter.setLevels({1});
    EXPECT_EQ(meter.shownHeights()[0], 2);  // not yet moved
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return meter.shownHeights()[0] == 16; }));
    Theme::setReduceMotionOverride(std::nullopt);
}
