#pragma once

// The ring a control shows while it has keyboard focus, so that a user moving through a screen
// with Tab sees where the keys go. It is drawn inside the control's own shape (a widget cannot
// draw outside itself), only for focus that came from the keyboard: a click shows none.
//
// How a control uses it:
//     void focusInEvent(QFocusEvent* e) override { keyboardFocus_ = Theme::isKeyboardFocus(e->reason()); ... }
//     void focusOutEvent(QFocusEvent*) override { keyboardFocus_ = false; ... }
//     if (keyboardFocus_) Theme::drawFocusRing(painter, rect(), Theme::Radius::md);

#include <QPainter>
#include <QRectF>

namespace quibo::Theme {

inline constexpr double focusRingWidth = 2;

bool isKeyboardFocus(Qt::FocusReason reason);
void drawFocusRing(QPainter& painter, const QRectF& bounds, double radius);

}  // namespace quibo::Theme
