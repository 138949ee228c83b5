#include "Views/Theme/MotionValue.hpp"

#include <algorithm>

namespace quibo {

double mix(double a, double b, double t) { return a + (b - a) * t; }

QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor from = a.toRgb(), to = b.toRgb();
    const double alpha = std::clamp(mix(from.alphaF(), to.alphaF(), t), 0.0, 1.0);
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    auto channel = [&](double x, double y) {
        const double premultiplied = mix(x * from.alphaF(), y * to.alphaF(), t);
        return std::clamp(premultiplied / alpha, 0.0, 1.0);
    };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), float(alpha));
}

QPointF mix(const QPointF& a, const QPointF& b, double t) { return a + (b - a) * t; }

QSizeF mix(const QSizeF& a, const QSizeF& b, double t) { return a + (b - a) * t; }

QRectF mix(const QRectF& a, const QRectF& b, double t) {
    return {mix(a.topLeft(), b.topLeft(), t), mix(a.size(), b.size(), t)};
}

}  // namespace quibo
