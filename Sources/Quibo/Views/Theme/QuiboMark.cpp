#include "Views/Theme/QuiboMark.hpp"

#include "Views/Theme/Accessibility.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace quibo {

QuiboMark::QuiboMark(double size, QColor color, QWidget* parent) : QWidget(parent), size_(size), color_(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Theme::hideFromAccessibility(this);
}

void QuiboMark::setColor(QColor color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void QuiboMark::setMarkSize(double size) {
    if (size_ == size) return;
    size_ = size;
    updateGeometry();
    update();
}

QSize QuiboMark::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

double QuiboMark::ringWidth(double side) { return std::max(side / 9, 1.2); }

void QuiboMark::paint(QPainter& painter, const QRectF& square, const QColor& color) {
    const double side = std::min(square.width(), square.height());
    const QPointF centre = square.center();
    const double width = ringWidth(side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double ringRadius = (side - width) / 2;
    painter.drawEllipse(centre, ringRadius, ringRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double dotRadius = 0.36 * side / 2;
    painter.drawEllipse(centre, dotRadius, dotRadius);
    painter.restore();
}

void QuiboMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(QPointF(0, 0), QSizeF(size_, size_));
    paint(painter, square.translated(QRectF(rect()).center() - square.center()), color_);
}

}  // namespace quibo
