#include "Views/Theme/StatusIndicator.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/Spinner.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quibo {

StatusIndicator::StatusIndicator(StatusKind kind, std::optional<QString> label, QWidget* parent, QColor dotColor,
                                 QColor ringColor)
    : QWidget(parent), kind_(kind), label_(std::move(label)), dotColor_(dotColor), ringColor_(ringColor),
      spinner_(new Spinner(busyDiameter, dotColor, this, busyFrame)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Theme::setAccessibleRole(this, QAccessible::StaticText);
    refresh();
}

void StatusIndicator::setKind(StatusKind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    refresh();
}

void StatusIndicator::setLabel(std::optional<QString> label) {
    if (label_ == label) return;
    label_ = std::move(label);
    refresh();
}

void StatusIndicator::setColors(QColor dotColor, QColor ringColor) {
    dotColor_ = dotColor;
    ringColor_ = ringColor;
    refresh();
}

double StatusIndicator::glyphFrame(StatusKind kind) { return kind == StatusKind::busy ? busyFrame : dotDiameter; }

void StatusIndicator::paintGlyph(QPainter& painter, const QRectF& frame, StatusKind kind, const QColor& dotColor,
                                 const QColor& ringColor) {
    const QPointF centre = frame.center();
    const double radius = dotDiameter / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == StatusKind::ready) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor);
        painter.drawEllipse(centre, radius, radius);
    } else if (kind == StatusKind::idle) {
        // The 1-point stroke kept within the 6-point frame, which a widget cannot draw beyond.
        painter.setPen(QPen(ringColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

QRectF StatusIndicator::glyphRect() const {
    const double frame = glyphFrame(kind_);
    return {0, (height() - frame) / 2, frame, frame};
}

QSize StatusIndicator::sizeHint() const {
    double width = glyphFrame(kind_);
    double height = width;
    if (label_) {
        const QFontMetricsF metrics(Theme::caption());
        width += spacing + metrics.horizontalAdvance(*label_);
        height = std::max(height, metrics.height());
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void StatusIndicator::refresh() {
    // One element for assistive technology, named by its label; without one, the view around
    // it (the pill, a row) carries the name.
    setAccessibleName(label_.value_or(QString()));
    spinner_->setColor(dotColor_);
    spinner_->setVisible(kind_ == StatusKind::busy);
    spinner_->setGeometry(glyphRect().toAlignedRect());
    updateGeometry();
    update();
}

void StatusIndicator::resizeEvent(QResizeEvent*) { spinner_->setGeometry(glyphRect().toAlignedRect()); }

void StatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF glyph = glyphRect();
    paintGlyph(painter, glyph, kind_, dotColor_, ringColor_);
    if (!label_) return;
    painter.setFont(Theme::caption());
    painter.setPen(Theme::textSecondary);
    const QRectF text(glyph.right() + spacing, 0, width() - glyph.right() - spacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, *label_);
}

}  // namespace quibo
