#pragma once

// The style of bare buttons (icon buttons, segments, list rows, the logo button): no fill,
// padding or outline of its own; the button's label dims to 0.6 opacity while pressed, easing
// over 0.12 s (at once under Reduce Motion). The style follows the button's pressed state and
// repaints it; the button draws its label at the style's opacity.
//
// How a screen uses it, on a button that paints itself:
//     dim_ = PressDimStyle::apply(this);                   // in the constructor
//     ...
//     void paintEvent(QPaintEvent*) override {
//         QPainter painter(this);
//         painter.setOpacity(dim_->opacity());
//         ...draw the label...
//     }

#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>
#include <QObject>

namespace quibo {

class PressDimStyle : public QObject {
    Q_OBJECT

public:
    static constexpr double pressedOpacity = 0.6;

    // The style becomes a child of the button.
    static PressDimStyle* apply(QAbstractButton* button);

    // The opacity to draw the label at now.
    double opacity() const { return opacity_.value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PressDimStyle(QAbstractButton* button);
    void sync();

    QAbstractButton* button_;
    bool shownPressed_ = false;
    MotionValue<double> opacity_;
};

}  // namespace quibo
