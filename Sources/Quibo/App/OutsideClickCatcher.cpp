#include "App/OutsideClickCatcher.hpp"

#include "App/PortalHotKeys.hpp"
#include "App/X11Desktop.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace quibo {

OutsideClickCatcher::OutsideClickCatcher()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A desktop window: the window manager keeps it below every other window and out of its
    // window switcher, as it does the desktop icons of a file manager. Set once the native window
    // exists, or Qt never writes it: as an ordinary window it lay over every other one, and a
    // click on another program's window closed the panel as a click on the desktop does, handing
    // the keyboard to the window the panel was opened from instead of the one clicked.
    winId();
    setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
    // Not "Quibo": that is the panel's, which tests and scripts look windows up by.
    setWindowTitle("Quibo clicks outside the panel");
}

void OutsideClickCatcher::setActive(bool active) {
    if (!active) {
        hide();
        return;
    }
    // Only on a Wayland session, where the desktop's background is no X window at all. On an
    // X11 desktop the background is the root window and the window manager's to handle: openbox
    // moved the keyboard away from the opening panel when this window came, and closed it.
    if (!PortalHotKeys::isWaylandSession() || !X11Desktop::isComposited()) return;
    if (auto* screen = QGuiApplication::primaryScreen()) setGeometry(screen->virtualGeometry());
    winId();
    X11Desktop::setTakesKeyboard(*windowHandle(), false);
    // On every workspace, and out of the task bar: GNOME tells the user of a window it did not
    // give the keyboard to ("… is ready") unless the window keeps out of the task bar.
    X11Desktop::setDockState(*windowHandle());
    show();
    // Below every window also where the window manager stacks a new desktop window above the
    // others in its layer (openbox does), so that clicks on windows still reach them.
    lower();
}

void OutsideClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Q_EMIT clicked();
}

// Nothing: the window is all see-through.
void OutsideClickCatcher::paintEvent(QPaintEvent*) {}

}  // namespace quibo
