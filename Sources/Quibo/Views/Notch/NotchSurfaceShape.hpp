#pragma once

// The outline of the notch surface: a rectangle hanging from the top edge of the place it is
// drawn in, centred horizontally, with one radius for its two top corners and another for its
// two bottom ones (continuous corners). The four values are what the morph between the pill
// and the panel animates.

#include "App/PanelController.hpp"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace quibo {

struct NotchSurfaceShape {
    double width = 0;
    double height = 0;
    double topRadius = 0;
    double bottomRadius = 0;

    // The surface of the given size in the collapsed or the expanded state: with a camera
    // housing the top corners stay square so the surface joins the screen's edge around it.
    static NotchSurfaceShape of(QSizeF size, const PanelController::Geometry& geometry, bool expanded);

    // The outline in `rect`. A negative or not-a-number value draws as 0, and the surface is
    // centred by the width it is drawn at, so a bad width never throws it off the middle.
    QPainterPath path(const QRectF& rect) const;

    // The rectangle the outline fills in `rect`.
    QRectF frame(const QRectF& rect) const;

    bool operator==(const NotchSurfaceShape&) const = default;
};

}  // namespace quibo
