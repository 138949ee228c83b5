#include "Views/Theme/FocusRing.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/Theme.hpp"

namespace quibo::Theme {

bool isKeyboardFocus(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void drawFocusRing(QPainter& painter, const QRectF& bounds, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousBand(bounds, radius, focusRingWidth), textMuted);
    painter.restore();
}

}  // namespace quibo::Theme
