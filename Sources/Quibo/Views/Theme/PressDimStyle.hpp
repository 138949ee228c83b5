#pragma once

// The style of bare buttons (icon buttons, segments, list rows, the logo button): no fill,
// padding or outline of its own; the whole button dims to 0.6 opacity while pressed, easing
// over 0.12 s (at once under Reduce Motion).
//
// How a screen uses it, on a button that paints itself:
//     PressDimStyle::apply(rowButton);

#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QObject>

namespace quibo {

class PressDimStyle : public QObject {
    Q_OBJECT

public:
    static constexpr double pressedOpacity = 0.6;

    // The style becomes a child of the button.
    static PressDimStyle* apply(QAbstractButton* button);

    // The opacity the button is drawn at now.
    double opacity() const { return opacity_.value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PressDimStyle(QAbstractButton* button);
    void sync();

    QAbstractButton* button_;
    QGraphicsOpacityEffect* effect_;  // owned by the button
    bool shownPressed_ = false;
    MotionValue<double> opacity_;
};

}  // namespace quibo
