#pragma once

// The progress of a download or load on a settings page: a thin bar tinted black, then the
// whole percentage in secondary caption text ("42%"), the digits kept in a fixed width so the
// row does not jitter while they change.
//
// How a settings page uses it:
//     auto* progress = new ProgressDisplay(ProgressDisplay::modelBarWidth, this);
//     progress->setFraction(state.progress);

#include <QLabel>
#include <QWidget>

#include <string>

namespace quibo {

class ProgressBar;

class ProgressDisplay : public QWidget {
    Q_OBJECT

public:
    static constexpr int modelBarWidth = 120;
    static constexpr int speechBarWidth = 140;

    explicit ProgressDisplay(int barWidth, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    // Clamped to 0…1; anything that is not a number shows as 0.
    void setFraction(double fraction);
    QLabel* percentLabel() const { return percent_; }

    // The fraction times 100, truncated toward zero: 0.425 gives "42%", 0.999 gives "99%".
    static std::string percentText(double fraction);

private:
    double fraction_ = 0;
    ProgressBar* bar_;
    QLabel* percent_;
};

}  // namespace quibo
