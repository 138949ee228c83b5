#include "App/NotchPanel.hpp"

#include "App/X11Desktop.hpp"

#include <QEvent>
#include <QWindow>

namespace quibo {

NotchPanel::NotchPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setWindowTitle("Quibo");
    // The window exists from the start, so its input shape and key filter can be set before
    // it is first shown.
    winId();
    windowHandle()->installEventFilter(this);
    X11Desktop::skipTaskbar(*windowHandle());
}

bool NotchPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) Q_EMIT deactivated();
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) Q_EMIT moved();
    return QWidget::event(event);
}

// Key events reach the window before the focused field inside it.
bool NotchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && !acceptsKeyboard_) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quibo
