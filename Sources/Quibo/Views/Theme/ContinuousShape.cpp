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

QPainterPath continuousRect(const QRectF& rect, double radius) { return continuousRect(rect, radius, radius); }

QPainterPath continuousRect(const QRectF& rect, double topRadius, double bottomRadius) {
    QPainterPath path;
    const double shorter = std::max(std::min(rect.width(), rect.height()), 0.0);
    const double top = std::clamp(topRadius, 0.0, shorter / 2);
    const double bottom = std::clamp(bottomRadius, 0.0, shorter / 2);
    if (top <= 0 && bottom <= 0) {
        path.addRect(rect);
        return path;
    }
    const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
    if (cornerExtent * std::max(top, bottom) > shorter / 2) {
        // Circular arcs, corner by corner, clockwise from the top edge.
        path.moveTo(rect.left() + top, rect.top());
        path.lineTo(rect.right() - top, rect.top());
        path.arcTo(QRectF(rect.right() - 2 * top, rect.top(), 2 * top, 2 * top), 90, -90);
        path.lineTo(rect.right(), rect.bottom() - bottom);
        path.arcTo(QRectF(rect.right() - 2 * bottom, rect.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
        path.lineTo(rect.left() + bottom, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
        path.lineTo(rect.left(), rect.top() + top);
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * top, 2 * top), 180, -90);
        path.closeSubpath();
        return path;
    }
    path.moveTo(rect.left() + cornerExtent * top, rect.top());
    addCorner(path, rect.topRight(), left, down, top);
    addCorner(path, rect.bottomRight(), up, left, bottom);
    addCorner(path, rect.bottomLeft(), right, up, bottom);
    addCorner(path, rect.topLeft(), down, right, top);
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
