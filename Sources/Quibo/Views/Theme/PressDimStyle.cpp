#include "Views/Theme/PressDimStyle.hpp"

#include <QEvent>

namespace quibo {

PressDimStyle* PressDimStyle::apply(QAbstractButton* button) { return new PressDimStyle(button); }

PressDimStyle::PressDimStyle(QAbstractButton* button) : QObject(button), button_(button), opacity_(button, 1.0) {
    connect(button, &QAbstractButton::pressed, this, &PressDimStyle::sync);
    connect(button, &QAbstractButton::released, this, &PressDimStyle::sync);
    button->installEventFilter(this);
}

bool PressDimStyle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // Dragging out of a pressed button, losing focus while a key holds it, or being disabled
    // changes its pressed state without a signal; the state is read once the event is handled.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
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
    opacity_.show(pressed ? pressedOpacity : 1.0, true);  // keyed on the pressed state
}

}  // namespace quibo
