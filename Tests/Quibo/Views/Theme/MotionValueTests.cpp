#include "Views/Theme/MotionValue.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"

#include <gtest/gtest.h>

using namespace quibo;

namespace {

class MotionValueTest : public ::testing::Test {
protected:
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }
    QWidget owner;
};

}  // namespace

TEST_F(MotionValueTest, KeyedChangeEasesOutAndOtherChangesLandAtOnce) {
    Theme::setReduceMotionOverride(false);
    MotionValue<QColor> fill(&owner, Theme::background);

    fill.show(Theme::hover, /*animate=*/true);
    EXPECT_TRUE(fill.isAnimating());
    EXPECT_EQ(fill.value(), Theme::background);  // nothing has moved before the loop runs
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return !fill.isAnimating(); }));
    EXPECT_EQ(fill.value(), Theme::hover);

    fill.show(Theme::pressed, /*animate=*/false);
    EXPECT_FALSE(fill.isAnimating());
    EXPECT_EQ(fill.value(), Theme::pressed);
}

TEST_F(MotionValueTest, ReduceMotionMakesEveryChangeInstantButTheWaveformsOwn) {
    Theme::setReduceMotionOverride(true);
    MotionValue<double> opacity(&owner, 0.0);
    opacity.show(1.0, /*animate=*/true);
    EXPECT_FALSE(opacity.isAnimating());
    EXPECT_EQ(opacity.value(), 1.0);
    opacity.show(0.0, Theme::Motion::Timing(Theme::Motion::surfaceOpen));
    EXPECT_EQ(opacity.value(), 0.0);

    MotionValue<double> bar(&owner, 2.0);
    bar.setFollowsReduceMotion(false);
    bar.show(16.0, Theme::Motion::Timing(Theme::Motion::Animation{Theme::Motion::Curve::linear, 0.08, 0}));
    EXPECT_TRUE(bar.isAnimating());
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return !bar.isAnimating(); }));
    EXPECT_EQ(bar.value(), 16.0);
}

TEST_F(MotionValueTest, ARetargetStartsFromWhereTheValueIsAndASameTargetKeepsRunning) {
    Theme::setReduceMotionOverride(false);
    MotionValue<double> x(&owner, 0.0);
    int changes = 0;
    x.setOnChange([&] { ++changes; });
    x.show(100.0, Theme::Motion::Timing(Theme::Motion::surfaceClose));
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return x.value() > 10; }));
    const double midway = x.value();
    x.show(100.0, Theme::Motion::Timing(Theme::Motion::surfaceClose));  // same target: not restarted
    EXPECT_GE(x.value(), midway);
    x.show(0.0, /*animate=*/true);
    EXPECT_EQ(x.target(), 0.0);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return !x.isAnimating(); }));
    EXPECT_EQ(x.value(), 0.0);
    EXPECT_GT(changes, 2);
}

TEST(MotionMix, ColoursMixPremultipliedAndStayInRange) {
    const QColor half = mix(QColor(0, 0, 0, 0), Theme::hover, 0.5);
    EXPECT_EQ(half.red(), 239);  // a fade from clear keeps the colour, only the opacity moves
    EXPECT_NEAR(half.alphaF(), 0.5, 0.01);
    const QColor past = mix(Theme::text, Theme::background, 1.2);  // a spring's overshoot
    EXPECT_EQ(past, Theme::background);
    EXPECT_EQ(mix(QRectF(0, 0, 10, 10), QRectF(10, 10, 30, 30), 0.5), QRectF(5, 5, 20, 20));
    EXPECT_DOUBLE_EQ(mix(0.0, 100.0, 1.02), 102.0);
}
