#include "Views/Settings/ProgressDisplay.hpp"

#include "Views/Theme/Label.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quibo {

// The linear bar of the desktop's progress indicator, at its small height.
class ProgressBar : public QWidget {
public:
    static constexpr int barHeight = 4;

    ProgressBar(int width, QWidget* parent) : QWidget(parent) {
        setFixedSize(width, barHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setFraction(double fraction) {
        fraction_ = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        const double radius = track.height() / 2;
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, radius, radius);
        painter.fillPath(trackPath, Theme::border);
        if (fraction_ <= 0) return;
        QRectF filled = track;
        filled.setWidth(std::max(track.height(), track.width() * fraction_));
        QPainterPath fillPath;
        fillPath.addRoundedRect(filled, radius, radius);
        painter.fillPath(fillPath, Theme::text);
    }

private:
    double fraction_ = 0;
};

ProgressDisplay::ProgressDisplay(int barWidth, QWidget* parent)
    : QWidget(parent),
      bar_(new ProgressBar(barWidth, this)),
      percent_(Theme::label(QString::fromStdString(percentText(0)), Theme::caption(), Theme::textSecondary, this)) {
    // Inter's proportional digits would move the bar at every step; the widest text fixes the width.
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::sm);
    layout->addWidget(bar_, 0, Qt::AlignVCenter);
    layout->addWidget(percent_, 0, Qt::AlignVCenter);
}

void ProgressDisplay::setFraction(double fraction) {
    fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    bar_->setFraction(fraction_);
    percent_->setText(QString::fromStdString(percentText(fraction_)));
}

std::string ProgressDisplay::percentText(double fraction) {
    if (!std::isfinite(fraction)) fraction = 0;
    return std::to_string(static_cast<long long>(std::trunc(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

}  // namespace quibo
