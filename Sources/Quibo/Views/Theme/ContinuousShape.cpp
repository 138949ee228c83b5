#include "Views/Theme/ContinuousShape.hpp"

#include <algorithm>

namespace quibo::Theme {
namespace {

// How far along each edge a continuous corner begins, in radii.
constexpr double cornerExtent = 1.52866483;

// One corner, from the end of the incoming edge to the start of the outgoing one. Points are
// given as (a, b): `a` radii back along the incoming edge and `b` radii along the outgoing edge
// from the corner point, so one table of the curve's control points serves all four corners.
void addCorner(QPainterPath& path, QPointF corner, QPointF back, QPointF forward, double r) {
    auto at = [&](double a, double b) { return corner + back * (a * r) + forward * (b * r); };
    path.lineTo(at(cornerExtent, 0));
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0.02208333), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16905899, 0.37282392), at(0.07491100, 0.63149399));
    path.lineTo(at(0.06549600, 0.66993427));
    path.cubicTo(at(0.02208333, 0.86840689), at(0, 1.08849323), at(0, cornerExtent));
}

}  // namespace

QPainterPath continuousRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double shorter = std::min(rect.width(), rect.height());
    const double r = std::clamp(radius, 0.0, std::max(shorter, 0.0) / 2);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    if (cornerExtent * r > shorter / 2) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
    path.moveTo(rect.left() + cornerExtent * r, rect.top());
    addCorner(path, rect.topRight(), left, down, r);
    addCorner(path, rect.bottomRight(), up, left, r);
    addCorner(path, rect.bottomLeft(), right, up, r);
    addCorner(path, rect.topLeft(), down, right, r);
    path.closeSubpath();
    return path;
}

QPainterPath continuousBand(const QRectF& rect, double radius, double width) {
    QPainterPath band = continuousRect(rect, radius);
    band.addPath(continuousRect(rect.adjusted(width, width, -width, -width), std::max(radius - width, 0.0)));
    band.setFillRule(Qt::OddEvenFill);
    return band;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace quibo::Theme
