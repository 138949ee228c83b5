#include "Views/Theme/HairlineBorder.hpp"

#include "Views/Theme/ContinuousShape.hpp"

#include <algorithm>

namespace quibo::Theme {

void hairlineBorder(QPainter& painter, const QRectF& bounds, double radius, const QColor& color) {
    if (color.alpha() == 0) return;
    // The band between the shape and the same shape one line-width inside, filled: the outline
    // of a miter-joined stroke, whose outer edge is exactly the edge of a fill of the shape. A
    // stroked path would leave its first corner capped on Qt's raster engine.
    QPainterPath band = continuousRect(bounds, radius);
    band.addPath(continuousRect(bounds.adjusted(hairlineWidth, hairlineWidth, -hairlineWidth, -hairlineWidth),
                                std::max(radius - hairlineWidth, 0.0)));
    band.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(band, color);
    painter.restore();
}

}  // namespace quibo::Theme
