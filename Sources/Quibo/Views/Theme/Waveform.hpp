#pragma once

// The dictation level meter: one capsule bar per level, 2 points wide and 2 apart, growing up
// and down from the middle line to max(level × 16, 2) points (a level that is not a number, or
// is negative, gives the 2-point floor; above 1 a bar grows past 16). Every new set of levels
// moves the bars linearly over 0.08 s, also under Reduce Motion unless the meter is told to
// follow it (the pill drops every animation of its own under Reduce Motion). Decoration, hidden
// from accessibility.
//
// How a screen uses it, fed by the dictation controller:
//     auto* meter = new Waveform(Theme::notchText, this);
//     connect(voice, &VoiceController::levelsChanged, meter, [meter, voice] { meter->setLevels(voice->levels()); });

#include "Views/Theme/MotionValue.hpp"

#include <QColor>
#include <QWidget>

#include <vector>

namespace quibo {

class Waveform : public QWidget {
    Q_OBJECT

public:
    static constexpr double barWidth = 2;
    static constexpr double barSpacing = 2;
    static constexpr double fullScale = 16;
    static constexpr double minimumBar = 2;
    static constexpr double levelChange = 0.08;

    explicit Waveform(QColor color, QWidget* parent = nullptr);

    void setLevels(const std::vector<float>& levels);
    const std::vector<float>& levels() const { return levels_; }
    void setColor(QColor color);
    // Off by default: the bars move under Reduce Motion too.
    void setFollowsReduceMotion(bool follows) { progress_.setFollowsReduceMotion(follows); }
    QColor color() const { return color_; }

    // The height of the bar for `level`.
    static double barHeight(float level);
    // The bars' heights as drawn now.
    std::vector<double> shownHeights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> levels_;
    std::vector<double> from_;
    std::vector<double> to_;
    QColor color_;
    MotionValue<double> progress_;
};

}  // namespace quibo
