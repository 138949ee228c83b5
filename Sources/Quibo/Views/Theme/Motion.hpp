#pragma once

// The named animations of the design and the arithmetic behind them: timing curves, springs
// given by their perceptual duration and bounce, and how far a change has come after some
// time. MotionValue (MotionValue.hpp) runs them on a widget; this file only computes.
//
// How a screen uses it:
//     surfaceSize_.show(panelSize, Theme::Motion::surfaceOpen);          // a spring
//     contentOpacity_.show(1.0, Theme::Motion::panelContentIn);          // eased, after its delay
//     QTimer::singleShot(Theme::Motion::milliseconds(
//         Theme::Motion::surfaceClose.settlingDuration()), ...);         // when the surface rests
//
// Everything here is a pure function of its arguments; the tokens are constants.

#include <variant>

namespace quibo::Theme::Motion {

enum class Curve { linear, easeIn, easeOut, easeInOut };

// The share of a change a timing curve shows at `fraction` of its duration (both 0 to 1). The
// eased curves are the standard cubic Béziers: ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1),
// ease-in-out (0.42, 0, 0.58, 1).
double ease(Curve curve, double fraction);

// A finished animation: a timing curve over `duration` seconds after `delay` seconds.
struct Animation {
    Curve curve = Curve::easeOut;
    double duration = 0;
    double delay = 0;

    // The share of the change shown `elapsed` seconds after the animation was started: 0
    // through the delay, then along the curve, 1 from the end on.
    double progress(double elapsed) const;
    double totalDuration() const { return delay + duration; }
    bool operator==(const Animation&) const = default;
};

// A spring described as it is perceived: `duration` sets its pace (the settling time of a
// spring without bounce), `bounce` its overshoot (0 settles without overshoot, up to 1 never
// settles; below 0 it is overdamped). It is the unit-mass spring of stiffness (2π / duration)²
// and damping ratio 1 − bounce (1 / (1 + bounce) below 0), started at rest.
struct Spring {
    double duration = 0.5;
    double bounce = 0;

    double dampingRatio() const;
    double angularFrequency() const;  // undamped, radians a second
    // The share of the change shown `elapsed` seconds after the start, by the closed form;
    // above 1 while the spring overshoots.
    double progress(double elapsed) const;
    // When the spring has come to rest: from this time on it stays within `settleTolerance`
    // of its end. Never more than `maximumSettlingDuration`.
    double settlingDuration() const;
    bool operator==(const Spring&) const = default;
};

// A thousandth of the distance: half a pixel on a 500-pixel panel, so that a window moved to
// its final frame once the spring has settled shows no jump.
inline constexpr double settleTolerance = 0.001;
inline constexpr double maximumSettlingDuration = 10;

// How a MotionValue moves to a new value.
using Timing = std::variant<Animation, Spring>;
double progress(const Timing& timing, double elapsed);
double totalDuration(const Timing& timing);

// Seconds as whole milliseconds, rounded, for Qt's timers and animations.
int milliseconds(double seconds);

// The controls' standard change: every visual state change of a control (hover, press, focus,
// selection) eases out over this time, and happens at once under Reduce Motion.
inline constexpr double controlChange = 0.12;
constexpr Animation easeOut(double duration) { return {Curve::easeOut, duration, 0}; }

// The surfaces of the notch panel.
inline constexpr Spring surfaceOpen{0.4, 0.04};  // pill growing into the panel, a slight overshoot
inline constexpr Spring surfaceClose{0.34, 0};   // panel shrinking into the pill, none
inline constexpr Animation panelContentIn{Curve::easeOut, 0.24, 0.07};
inline constexpr Animation panelContentOut{Curve::easeIn, 0.1, 0};
inline constexpr Animation compactContentIn{Curve::easeOut, 0.16, 0.17};
inline constexpr Animation compactContentOut{Curve::easeOut, 0.08, 0};
inline constexpr Animation surfaceColorToPanel{Curve::easeOut, 0.14, 0};
inline constexpr Animation surfaceColorToNotch{Curve::easeIn, 0.2, 0.08};

}  // namespace quibo::Theme::Motion
