#pragma once

// Rounded rectangles with continuous corners: the curvature eases into the straight edges
// instead of meeting them at the end of a circular arc (a "squircle" corner), as the design's
// fills, outlines, cards and the panel are drawn. Capsules are the same shape with half the
// height as radius.
//
// How a screen uses it:
//     painter.setRenderHint(QPainter::Antialiasing);
//     painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::lg), Theme::surface);
//     painter.setClipPath(Theme::continuousRect(rect(), Theme::Radius::panel));

#include <QPainterPath>
#include <QRectF>

namespace quibo::Theme {

// A continuous corner reaches about 1.53 radii along each edge. Where the rectangle is too
// small for that, the corners fall back to circular arcs of the same radius, and the radius is
// never more than half the shorter side. Radius 0 gives square corners.
QPainterPath continuousRect(const QRectF& rect, double radius);
// The same with one radius for the two top corners and another for the two bottom ones (the
// notch surface hangs from the screen's edge with square or small top corners).
QPainterPath continuousRect(const QRectF& rect, double topRadius, double bottomRadius);

// The band `width` wide just inside the edge of continuousRect(rect, radius): what an outline
// of that shape covers when it must stay within the shape (outlines and focus rings).
QPainterPath continuousBand(const QRectF& rect, double radius, double width);

// The pill shape: fully rounded ends, the radius half the shorter side.
QPainterPath capsule(const QRectF& rect);

}  // namespace quibo::Theme
