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
    setWindowTitle("Quibo");
    // A window manager that ignores where windows ask to be would put the pill anywhere and keep
    // the panel from centring as it opens; left unmanaged, the window is where the layout puts
    // it, and takes the keyboard straight from the server when it opens.
    if (X11Desktop::windowManagerIgnoresPositions()) setWindowFlag(Qt::BypassWindowManagerHint);
    // The window exists from the start, so its input shape and key filter can be set before
    // it is first shown.
    winId();
    // A dock: window managers keep it above the windows and on every workspace by its kind, and
    // their window menus offer neither "always on top" nor a workspace for it (GNOME's did, and
    // unticking them left the pill behind windows, or on one workspace for good). Set once the
    // native window exists, or Qt never writes it.
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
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
// window, it is asked once more for the dock states.
bool NotchPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (X11Desktop::isFocusLostToGrab(eventType, message)) return true;
    if (X11Desktop::isShownByWindowManager(eventType, message)) {
        X11Desktop::askForDockState(*windowHandle());
        dockState_ = X11Desktop::dockState(*windowHandle());
    }
    // Something took a dock state away (a window menu, another program): asked for again. Only
    // what was held and is gone, so that a window manager that never grants a state is not
    // asked over and over.
    if (X11Desktop::isDockStateChange(eventType, message, *windowHandle()) && isVisible()) {
        const auto now = X11Desktop::dockState(*windowHandle());
        if ((dockState_.onEveryDesktop && !now.onEveryDesktop) || (dockState_.above && !now.above))
            X11Desktop::askForDockState(*windowHandle());
        dockState_ = now;
    }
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
