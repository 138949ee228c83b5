#include "Views/Notch/NotchSurfaceShape.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/Theme.hpp"

#include <cmath>

namespace quibo {
namespace {

// The pill's corners: round ends below the menu bar, a gentler curve under a camera housing.
constexpr double compactRadius = 15;
constexpr double compactNotchBottomRadius = 12;

double atLeastZero(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

}  // namespace

NotchSurfaceShape NotchSurfaceShape::of(QSizeF size, const PanelController::Geometry& geometry, bool expanded) {
    const double rounded = expanded ? Theme::Radius::panel : compactRadius;
    const double top = geometry.hasNotch ? 0 : rounded;
    const double bottom = geometry.hasNotch && !expanded ? compactNotchBottomRadius : rounded;
    return {size.width(), size.height(), top, bottom};
}

QRectF NotchSurfaceShape::frame(const QRectF& rect) const {
    const double w = atLeastZero(width);
    return {rect.center().x() - w / 2, rect.top(), w, atLeastZero(height)};
}

QPainterPath NotchSurfaceShape::path(const QRectF& rect) const {
    return Theme::continuousRect(frame(rect), atLeastZero(topRadius), atLeastZero(bottomRadius));
}

}  // namespace quibo
