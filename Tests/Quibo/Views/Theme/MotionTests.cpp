#include "Views/Theme/Motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quibo::Theme;

namespace {

double peak(const Motion::Spring& spring) {
    double highest = 0;
    for (double t = 0.0001; t < 2; t += 0.0001) highest = std::max(highest, spring.progress(t));
    return highest;
}

}  // namespace

// Values of x(t) = 1 − e^(−ζωt)(cos ω_d t + ζω/ω_d sin ω_d t), and of 1 − e^(−ωt)(1 + ωt) for
// the spring without bounce, with ω = 2π / duration, worked out apart from the code.
TEST(Motion, SurfaceSpringsFollowTheClosedForm) {
    struct Case { const char* name; Motion::Spring spring; double time; double expected; };
    const Case cases[] = {
        {"open 0.05", Motion::surfaceOpen, 0.05, 0.188953539},
        {"open 0.1", Motion::surfaceOpen, 0.1, 0.476562653},
        {"open 0.2", Motion::surfaceOpen, 0.2, 0.83931903},
        {"open 0.4", Motion::surfaceOpen, 0.4, 0.992363622},
        {"open 0.6", Motion::surfaceOpen, 0.6, 0.999908771},
        {"close 0.05", Motion::surfaceClose, 0.05, 0.236309449},
        {"close 0.1", Motion::surfaceClose, 0.1, 0.551290773},
        {"close 0.2", Motion::surfaceClose, 0.2, 0.88343219},
        {"close 0.3", Motion::surfaceClose, 0.3, 0.974407103},
        {"close 0.6", Motion::surfaceClose, 0.6, 0.999815112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.spring.progress(c.time), c.expected, 1e-8);
    }
    EXPECT_EQ(Motion::surfaceOpen.progress(0), 0);
    EXPECT_EQ(Motion::surfaceClose.progress(-1), 0);
}

TEST(Motion, OnlyTheOpeningSpringOvershoots) {
    EXPECT_GT(peak(Motion::surfaceOpen), 1.0);
    EXPECT_LT(peak(Motion::surfaceOpen), 1.001);
    EXPECT_LE(peak(Motion::surfaceClose), 1.0);
    EXPECT_DOUBLE_EQ(Motion::surfaceClose.dampingRatio(), 1.0);
    EXPECT_DOUBLE_EQ(Motion::surfaceOpen.dampingRatio(), 0.96);
}

TEST(Motion, SettlingDurationIsWhenTheSpringStaysWithinTolerance) {
    for (const Motion::Spring& spring : {Motion::surfaceOpen, Motion::surfaceClose, Motion::Spring{0.5, 0.5}}) {
        const double settle = spring.settlingDuration();
        EXPECT_GT(settle, spring.duration);
        EXPECT_LT(settle, 3 * spring.duration);
        for (double t = settle; t < settle + 2; t += 0.001)
            ASSERT_LE(std::abs(1 - spring.progress(t)), Motion::settleTolerance) << t;
        EXPECT_GT(std::abs(1 - spring.progress(settle - 0.002)), Motion::settleTolerance);
    }
    EXPECT_NEAR(Motion::surfaceClose.settlingDuration(), 0.5, 0.001);
    // A spring that never settles stops at the cap instead of running forever.
    EXPECT_EQ((Motion::Spring{0.4, 1}).settlingDuration(), Motion::maximumSettlingDuration);
}

// Points of the cubic Béziers ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1) and
// ease-in-out (0.42, 0, 0.58, 1), worked out by bisection apart from the code.
TEST(Motion, TimingCurvesAreTheStandardBeziers) {
    struct Case { Motion::Curve curve; double x; double y; };
    const Case cases[] = {
        {Motion::Curve::easeIn, 0.25, 0.093465},   {Motion::Curve::easeIn, 0.5, 0.315357},
        {Motion::Curve::easeIn, 0.75, 0.621862},   {Motion::Curve::easeOut, 0.25, 0.378138},
        {Motion::Curve::easeOut, 0.5, 0.684643},   {Motion::Curve::easeOut, 0.75, 0.906535},
        {Motion::Curve::easeInOut, 0.25, 0.129162}, {Motion::Curve::easeInOut, 0.5, 0.5},
        {Motion::Curve::linear, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.curve) << " at " << c.x);
        EXPECT_NEAR(Motion::ease(c.curve, c.x), c.y, 1e-5);
    }
    for (auto curve : {Motion::Curve::easeIn, Motion::Curve::easeOut, Motion::Curve::easeInOut}) {
        EXPECT_EQ(Motion::ease(curve, 0), 0);
        EXPECT_EQ(Motion::ease(curve, 1), 1);
        EXPECT_EQ(Motion::ease(curve, 2), 1);
        double previous = 0;
        for (double x = 0.01; x < 1; x += 0.01) {
            ASSERT_GE(Motion::ease(curve, x), previous);
            previous = Motion::ease(curve, x);
        }
    }
}

TEST(Motion, AnimationsWaitOutTheirDelay) {
    const Motion::Animation in = Motion::panelContentIn;  // ease-out 0.24 s after 0.07 s
    EXPECT_EQ(in.progress(0), 0);
    EXPECT_EQ(in.progress(0.07), 0);
    EXPECT_NEAR(in.progress(0.07 + 0.12), Motion::ease(Motion::Curve::easeOut, 0.5), 1e-12);
    EXPECT_EQ(in.progress(0.31), 1);
    EXPECT_DOUBLE_EQ(in.totalDuration(), 0.31);
    EXPECT_DOUBLE_EQ(Motion::totalDuration(Motion::surfaceColorToNotch), 0.28);
    EXPECT_DOUBLE_EQ(Motion::totalDuration(Motion::surfaceClose), Motion::surfaceClose.settlingDuration());
    EXPECT_EQ(Motion::milliseconds(0.12), 120);
}
