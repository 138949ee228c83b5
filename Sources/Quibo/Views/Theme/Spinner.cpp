#include "Views/Theme/Spinner.hpp"

#include "Views/Theme/Accessibility.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quibo {

Spinner::Spinner(double diameter, QColor color, QWidget* parent, double frame)
    : QWidget(parent), diameter_(diameter), frame_(std::max(frame, diameter)), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Theme::hideFromAccessibility(this);
    timer_.setInterval(stepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokes;
        update();
    });
}

void Spinner::setColor(QColor color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

QSize Spinner::sizeHint() const {
    const int side = int(std::ceil(frame_));
    return {side, side};
}

void Spinner::paint(QPainter& painter, const QRectF& rect, double diameter, const QColor& color, int phase) {
    const QPointF centre = rect.center();
    const double outer = diameter / 2;
    const double inner = outer * 0.45;
    const double width = std::max(diameter * 0.12, 1.25);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < spokes; ++i) {
        // The brightest spoke leads clockwise; the ones behind it fade to under a third.
        const int behind = (phase - i + spokes) % spokes;
        QColor spoke = color;
        spoke.setAlphaF(float(color.alphaF() * (1.0 - 0.7 * behind / (spokes - 1))));
        QPen pen(spoke, width, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Round caps reach half a width past the ends; keep them inside the diameter.
        painter.drawLine(centre + direction * (inner + width / 2), centre + direction * (outer - width / 2));
    }
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), diameter_, color_, phase_);
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace quibo
