#pragma once

// Pointer and focus events delivered straight to a widget, for offscreen tests that put a
// control in a state (hovered, pressed, focused) as a user would.

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWidget>

namespace quibo::testing {

inline void hover(QWidget* widget) {
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

inline void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

inline void mouse(QWidget* widget, QEvent::Type type, QPointF at = {-1, -1}) {
    if (at.x() < 0) at = QPointF(widget->width() / 2.0, widget->height() / 2.0);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget) { mouse(widget, QEvent::MouseButtonPress); }
inline void release(QWidget* widget) { mouse(widget, QEvent::MouseButtonRelease); }
inline void click(QWidget* widget) {
    press(widget);
    release(widget);
}

// Runs the events queued by the ones above (the controls settle their look after an event).
inline void settle() { QApplication::processEvents(); }

}  // namespace quibo::testing
