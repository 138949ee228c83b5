#include "Views/Theme/RToggle.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QPainter>

namespace quibo {

RToggle::RToggle(const QString& title, QWidget* parent, bool isOn)
    : QAbstractButton(parent), knob_(this, isOn ? 1.0 : 0.0) {
    setCheckable(true);
    setChecked(isOn);
    setTitle(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RToggle::setTitle(const QString& title) {
    setAccessibleName(title);
    setToolTip(title);
}

QSize RToggle::sizeHint() const { return {width, height}; }

// Every change of the value, by click, key or the screen, slides the knob.
void RToggle::checkStateSet() { knob_.show(isChecked() ? 1.0 : 0.0, true); }

void RToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    checkStateSet();
}

void RToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    const QRectF track(0, 0, width, height);
    const double on = knob_.value();
    painter.fillPath(Theme::capsule(track), mix(offTrack, Theme::text, on));

    const double diameter = height - 2 * knobInset;
    const double travel = width - 2 * knobInset - diameter;
    const QRectF knob(knobInset + travel * on, knobInset, diameter, diameter);
    // A soft edge under the knob, so it reads on the light track.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.adjusted(-0.5, -0.25, 0.5, 0.75));
    painter.setBrush(Theme::background);
    painter.drawEllipse(knob);
    if (keyboardFocus_ && hasFocus()) Theme::drawFocusRing(painter, track, height / 2.0);
}

void RToggle::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = Theme::isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
}

void RToggle::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace quibo
