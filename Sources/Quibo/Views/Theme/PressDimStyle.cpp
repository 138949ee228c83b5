#include "Views/Theme/PressDimStyle.hpp"

#include <QEvent>

namespace quibo {

PressDimStyle* PressDimStyle::apply(QAbstractButton* button) { return new PressDimStyle(button); }

PressDimStyle::PressDimStyle(QAbstractButton* button)
    : QObject(button), button_(button), effect_(new QGraphicsOpacityEffect(button)), opacity_(button, 1.0) {
    effect_->setOpacity(1.0);
    // An effect renders through an offscreen copy; it is switched on only while it dims.
    effect_->setEnabled(false);
    button->setGraphicsEffect(effect_);
    opacity_.setOnChange([this] {
        effect_->setOpacity(opacity_.value());
        effect_->setEnabled(opacity_.value() < 1.0);
    });
    connect(button, &QAbstractButton::pressed, this, &PressDimStyle::sync);
    connect(button, &QAbstractButton::released, this, &PressDimStyle::sync);
    button->installEventFilter(this);
}

bool PressDimStyle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // After the button has handled the event, its pressed state is the new one.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
    case QEvent::Hide:
        QMetaObject::invokeMethod(this, &PressDimStyle::sync, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PressDimStyle::sync() {
    const bool pressed = button_->isEnabled() && button_->isDown();
    if (pressed == shownPressed_) return;
    shownPressed_ = pressed;
    opacity_.show(pressed ? pressedOpacity : 1.0, true);
}

}  // namespace quibo
