#include "Views/Theme/HairlineBorder.hpp"

#include "Views/Theme/ContinuousShape.hpp"

namespace quibo::Theme {

void hairlineBorder(QPainter& painter, const QRectF& bounds, double radius, const QColor& color) {
    if (color.alpha() == 0) return;
    // The band is the outline of a miter-joined stroke, filled: its outer edge is exactly the
    // edge of a fill of the same shape. A stroked path would leave its first corner capped on
    // Qt's raster engine.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousBand(bounds, radius, hairlineWidth), color);
    painter.restore();
}

}  // namespace quibo::Theme
