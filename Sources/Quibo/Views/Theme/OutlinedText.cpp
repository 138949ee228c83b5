#include "Views/Theme/OutlinedText.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quibo {

OutlinedText::OutlinedText(const QString& text, Look look, QWidget* parent) : QWidget(parent), look_(look) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void OutlinedText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize OutlinedText::sizeHint() const {
    const QFontMetricsF metrics(Theme::micro());
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 2 * look_.horizontalPadding,
            int(std::ceil(metrics.height())) + 2 * look_.verticalPadding};
}

void OutlinedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = look_.radius < 0 ? std::min(bounds.width(), bounds.height()) / 2 : look_.radius;
    painter.fillPath(Theme::continuousBand(bounds, radius, 1), Theme::border);
    painter.setFont(Theme::micro());
    painter.setPen(look_.textColor);
    painter.drawText(bounds.adjusted(look_.horizontalPadding, look_.verticalPadding, -look_.horizontalPadding,
                                     -look_.verticalPadding),
                     Qt::AlignCenter, text_);
}

}  // namespace quibo
