#include "Views/Theme/ReduceMotion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quibo;

// The environment is read once, at the first question, so this file holds the only test that
// sets it.
TEST(ReduceMotion, EnvironmentSwitchTurnsItOnAndATestOverrideWins) {
    setenv("QUIBO_REDUCE_MOTION", "1", 1);
    EXPECT_TRUE(Theme::reduceMotion());
    Theme::setReduceMotionOverride(false);
    EXPECT_FALSE(Theme::reduceMotion());
    Theme::setReduceMotionOverride(std::nullopt);
    EXPECT_TRUE(Theme::reduceMotion());
    // The desktop's answer never overrides the switch, and asking never blocks.
    Theme::readDesktopReduceMotion();
    EXPECT_TRUE(Theme::reduceMotion());
    unsetenv("QUIBO_REDUCE_MOTION");
}
