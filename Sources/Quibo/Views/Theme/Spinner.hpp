#pragma once

// The indeterminate progress spinner: spokes round a centre, the brightest one stepping on
// while the spinner is shown. It stands for the desktop's own small spinner in loading buttons,
// the busy status light and the loading placeholder, and keeps turning under Reduce Motion as
// the desktop's own does.
//
// How a screen uses it:
//     auto* spinner = new Spinner(Spinner::small, Theme::text, this);   // 16 × 16, dark spokes
//     layout->addWidget(spinner);
// It is decoration: hidden from accessibility, the view around it names what is loading.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace quibo {

class Spinner : public QWidget {
    Q_OBJECT

public:
    static constexpr double small = 16;  // the small control size
    static constexpr double mini = 10;   // the mini control size
    static constexpr int spokes = 8;
    static constexpr int stepMilliseconds = 100;  // one turn in 0.8 s

    // A spinner `diameter` wide drawn in `color`, filling a square of `frame` (at least the
    // diameter), centred.
    Spinner(double diameter, QColor color, QWidget* parent = nullptr, double frame = 0);

    void setColor(QColor color);
    QColor color() const { return color_; }
    int phase() const { return phase_; }

    QSize sizeHint() const override;

    // Draws the spinner at `phase` (the index of the brightest spoke) centred in `rect`.
    static void paint(QPainter& painter, const QRectF& rect, double diameter, const QColor& color, int phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double diameter_;
    double frame_;
    QColor color_;
    int phase_ = 0;
    QTimer timer_;
};

}  // namespace quibo
