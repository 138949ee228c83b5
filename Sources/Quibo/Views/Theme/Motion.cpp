#include "Views/Theme/Motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quibo::Theme::Motion {
namespace {

// A timing curve from (0, 0) to (1, 1) through the control points (x1, y1) and (x2, y2):
// x(t) is solved for t by Newton's method, falling back to bisection where the slope is flat.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    const double cx = 3 * x1, bx = 3 * (x2 - x1) - cx, ax = 1 - cx - bx;
    const double cy = 3 * y1, by = 3 * (y2 - y1) - cy, ay = 1 - cy - by;
    auto sampleX = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto sampleY = [&](double t) { return ((ay * t + by) * t + cy) * t; };
    auto slopeX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };

    constexpr double epsilon = 1e-7;
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = sampleX(t) - x;
        if (std::abs(error) < epsilon) return sampleY(t);
        const double slope = slopeX(t);
        if (std::abs(slope) < 1e-6) break;
        t -= error / slope;
    }
    double low = 0, high = 1;
    t = x;
    while (low < high) {
        const double value = sampleX(t);
        if (std::abs(value - x) < epsilon) break;
        if (x > value) low = t; else high = t;
        if (high - low < epsilon) break;
        t = (low + high) / 2;
    }
    return sampleY(t);
}

}  // namespace

double ease(Curve curve, double fraction) {
    if (!(fraction > 0)) return 0;  // NaN too
    if (fraction >= 1) return 1;
    switch (curve) {
    case Curve::linear: return fraction;
    case Curve::easeIn: return cubicBezier(0.42, 0, 1, 1, fraction);
    case Curve::easeOut: return cubicBezier(0, 0, 0.58, 1, fraction);
    case Curve::easeInOut: return cubicBezier(0.42, 0, 0.58, 1, fraction);
    }
    return fraction;
}

double Animation::progress(double elapsed) const {
    if (!(elapsed > delay)) return 0;
    if (duration <= 0) return 1;
    return ease(curve, (elapsed - delay) / duration);
}

double Spring::dampingRatio() const { return bounce >= 0 ? 1 - bounce : 1 / (1 + bounce); }

double Spring::angularFrequency() const { return 2 * std::numbers::pi / duration; }

double Spring::progress(double elapsed) const {
    if (!(elapsed > 0)) return 0;
    const double zeta = dampingRatio();
    const double omega = angularFrequency();
    const double t = elapsed;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) *
                       (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    if (zeta == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Spring::settlingDuration() const {
    // The last moment the spring is still outside the tolerance, found on a fine grid: an
    // oscillating spring crosses its end many times, so the first moment inside is not enough.
    constexpr double step = 0.0005;
    double lastOutside = 0;
    for (double t = step; t <= maximumSettlingDuration; t += step)
        if (std::abs(1 - progress(t)) > settleTolerance) lastOutside = t;
    return std::min(lastOutside + step, maximumSettlingDuration);
}

double progress(const Timing& timing, double elapsed) {
    return std::visit([elapsed](const auto& t) { return t.progress(elapsed); }, timing);
}

double totalDuration(const Timing& timing) {
    if (const auto* animation = std::get_if<Animation>(&timing)) return animation->totalDuration();
    return std::get<Spring>(timing).settlingDuration();
}

int milliseconds(double seconds) { return int(std::lround(std::max(seconds, 0.0) * 1000)); }

}  // namespace quibo::Theme::Motion
