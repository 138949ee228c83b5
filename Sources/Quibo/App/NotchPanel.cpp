#include "App/NotchPanel.hpp"

#include "App/X11Desktop.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace quibo {

NotchPanel::NotchPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setWindowTitle("Quibo");
    // A window manager that ignores where windows ask to be would put the pill anywhere and keep
    // the panel from centring as it opens; left unmanaged, the window is where the layout puts
    // it, and takes the keyboard straight from the server when it opens.
    if (X11Desktop::windowManagerIgnoresPositions()) setWindowFlag(Qt::BypassWindowManagerHint);
    // The window exists from the start, so its input shape and key filter can be set before
    // it is first shown.
    winId();
    windowHandle()->installEventFilter(this);
    X11Desktop::setTakesKeyboard(*windowHandle(), false);
    X11Desktop::refuseWindowManagerActions(*windowHandle());
}

void NotchPanel::setAcceptsKeyboard(bool accepts) {
    if (accepts == acceptsKeyboard_) return;
    acceptsKeyboard_ = accepts;
    X11Desktop::setTakesKeyboard(*windowHandle(), accepts);
}

// The window manager's close (Alt+F4, its window menu) would leave the program running with
// no pill, and on a desktop without a tray with no way back to it.
void NotchPanel::closeEvent(QCloseEvent* event) { event->ignore(); }

// Shown before the window is mapped: the window manager reads the desktop and states then.
void NotchPanel::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) X11Desktop::setDockState(*windowHandle());
    QWidget::showEvent(event);
}

// Dropped before Qt sees it, the grab's focus change never deactivates the window; the focus
// events of the grab's end and of every real change pass. Once the window manager has shown the
// window, it is asked once more to keep it on every desktop.
bool NotchPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (X11Desktop::isFocusLostToGrab(eventType, message)) return true;
    if (X11Desktop::isShownByWindowManager(eventType, message)) X11Desktop::keepOnEveryDesktop(*windowHandle());
    // Unmapped by another program while shown here (Qt never hears of it and would keep a pill
    // that is gone): mapped again. A moment later, so that this program's own hiding and
    // showing again has settled first.
    if (X11Desktop::isUnmapped(eventType, message, *windowHandle()) && isVisible())
        QTimer::singleShot(250, this, [this] {
            if (isVisible() && !X11Desktop::isMapped(*windowHandle())) X11Desktop::mapAgain(*windowHandle());
        });
    return QWidget::nativeEvent(eventType, message, result);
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
