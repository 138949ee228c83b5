#pragma once

// The few things the shell asks of the X server that Qt does not offer: which window is active
// (to hand focus back to it), activating a window through the window manager, a window's input
// shape (the part of it that takes clicks, so that clicks elsewhere reach the windows behind),
// the panel's place on every desktop, and telling a grab's focus change from the user's.
// Everything does nothing, or answers none, when the program does not run on X.

#include <QByteArray>
#include <QRect>
#include <QWindow>

#include <optional>

namespace quibo::X11Desktop {

// Whether the program runs on an X server (the xcb platform, XWayland included).
bool available();

// The window the window manager reports as active (_NET_ACTIVE_WINDOW); none when there is no
// such window or no X server.
std::optional<WId> activeWindow();

// Whether the window still exists.
bool exists(WId window);

// Asks the window manager to activate the window, as a pager would: window managers honour that
// request without the focus-stealing checks they apply to programs activating themselves.
void activate(WId window);

// Clicks inside `shape` (in the window's own coordinates) go to the window and clicks outside it
// to whatever is behind; none makes the whole window take clicks again.
void setInputShape(QWindow& window, std::optional<QRect> shape);

// Whether a compositing manager draws the screen, so that see-through windows show what is
// behind them (one owns the _NET_WM_CM selection of the screen).
bool isComposited();

// Whether the window manager puts every window it manages where it sees fit and never moves one
// that asks to be moved: Weston's, the X window manager of its Wayland sessions, which opened the
// pill at its own cascade place and the panel there too. A window it does not manage stays where
// the program puts it.
bool windowManagerIgnoresPositions();

// Asks for a window that is not shown yet to be left out of task bars and pagers and to stay on
// every virtual desktop (_NET_WM_STATE, _NET_WM_DESKTOP), as docks are, and above other windows
// when it is made to stay on top (Qt::WindowStaysOnTopHint). The window manager forgets these
// whenever the window is hidden, so they are asked for again before each showing.
void setDockState(QWindow& window);
// Asks the window manager again for those states, now that it manages the shown window: when the
// window is shown again straight after it was hidden, the window manager may clear what was set
// for the new showing while it lets go of the old one, and its window menu or another program
// may take them away.
void askForDockState(QWindow& window);
// Which of those states a shown window holds, as the window manager last wrote them; all where
// there is no X server.
struct DockState {
    bool onEveryDesktop = true;
    bool above = true;
    bool operator==(const DockState&) const = default;
};
DockState dockState(QWindow& window);
// Whether a native event tells that the window manager rewrote the window's states or desktop.
bool isDockStateChange(const QByteArray& eventType, const void* message, const QWindow& window);
// Whether the window manager may give the window the keyboard, on a click or when it looks for a
// window to focus (ICCCM's input hint and WM_TAKE_FOCUS). A window that takes no keyboard is
// passed over; one that is given it anyway drops typed keys, which are lost to the user.
void setTakesKeyboard(QWindow& window, bool takes);
// Asks the window manager to offer no close, move or resize for the window (Motif hints): its
// close key (Alt+F4) and its window menu then leave it alone.
void refuseWindowManagerActions(QWindow& window);
// Whether the window is mapped on the server now.
bool isMapped(QWindow& window);
// Maps the window again after another client unmapped it behind Qt's back, with the states the
// window manager forgets whenever a window is hidden.
void mapAgain(QWindow& window);
// Whether a native event tells that the window has been unmapped.
bool isUnmapped(const QByteArray& eventType, const void* message, const QWindow& window);
// Whether a native event tells that the window manager has shown the window (mapped it).
bool isShownByWindowManager(const QByteArray& eventType, const void* message);

// Whether a native event is the window losing the keyboard only because a keyboard grab began
// (another program's global shortcut, or one of this program's own hot keys): the window gets
// the keyboard back when the grab ends, and the user has gone nowhere.
bool isFocusLostToGrab(const QByteArray& eventType, const void* message);

}  // namespace quibo::X11Desktop
