#pragma once

// The 1-point outline drawn around fields, segmented controls, secondary buttons and cards: a
// continuous-corner rounded rectangle stroked with butt caps and miter joins.
//
// A widget's painting is clipped to its own rectangle, so an outline centred on the edge would
// lose its outer half and show as a faint half-pixel line. The stroke is therefore moved half a
// point inward: it covers the outermost point of the view, exactly the edge band of a fill of
// the same rectangle and radius, and the view's size is unchanged.
//
// How a screen uses it, after filling the same shape:
//     painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
//     Theme::hairlineBorder(painter, rect(), Theme::Radius::md, Theme::border);

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace quibo::Theme {

inline constexpr double hairlineWidth = 1;

void hairlineBorder(QPainter& painter, const QRectF& bounds, double radius, const QColor& color);

}  // namespace quibo::Theme
