#include "Views/Theme/Waveform.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/ContinuousShape.hpp"

#include <QPainter>

#include <cmath>

namespace quibo {

Waveform::Waveform(QColor color, QWidget* parent) : QWidget(parent), color_(color), progress_(this, 1.0) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Theme::hideFromAccessibility(this);
    progress_.setFollowsReduceMotion(false);
}

double Waveform::barHeight(float level) {
    // fmax takes the number when the product is not one.
    return std::fmax(double(level) * fullScale, minimumBar);
}

void Waveform::setLevels(const std::vector<float>& levels) {
    if (levels == levels_) return;
    // Bars are matched by position: a bar that stays moves from where it is drawn now, a new
    // one starts at its height.
    std::vector<double> shown = shownHeights();
    levels_ = levels;
    to_.clear();
    for (float level : levels_) to_.push_back(barHeight(level));
    from_ = to_;
    for (size_t i = 0; i < from_.size() && i < shown.size(); ++i) from_[i] = shown[i];
    progress_.set(0.0);
    progress_.show(1.0, Theme::Motion::Timing(Theme::Motion::Animation{Theme::Motion::Curve::linear, levelChange, 0}));
    updateGeometry();
}

void Waveform::setColor(QColor color) {
    color_ = color;
    update();
}

std::vector<double> Waveform::shownHeights() const {
    std::vector<double> heights(to_.size());
    for (size_t i = 0; i < to_.size(); ++i) heights[i] = mix(from_[i], to_[i], progress_.value());
    return heights;
}

QSize Waveform::sizeHint() const {
    const double count = double(levels_.size());
    const double width = count > 0 ? count * barWidth + (count - 1) * barSpacing : 0;
    // As tall as the tallest bar, at least full scale; a bar of endless height is cut to the view.
    double height = fullScale;
    for (double bar : to_)
        if (std::isfinite(bar)) height = std::max(height, bar);
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const std::vector<double> heights = shownHeights();
    for (size_t i = 0; i < heights.size(); ++i) {
        const double bar = std::min(heights[i], double(height()));
        const QRectF rect(double(i) * (barWidth + barSpacing), middle - bar / 2, barWidth, bar);
        painter.fillPath(Theme::capsule(rect), color_);
    }
}

}  // namespace quibo
