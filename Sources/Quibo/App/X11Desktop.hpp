#pragma once

// The few things the shell asks of the X server that Qt does not offer: which window is active
// (to hand focus back to it), activating a window through the window manager, and a window's
// input shape (the part of it that takes clicks, so that clicks elsewhere reach the windows
// behind). Everything does nothing, or answers none, when the program does not run on X.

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

// Keeps a window that is not yet shown out of task bars and pagers (_NET_WM_STATE).
void skipTaskbar(QWindow& window);

}  // namespace quibo::X11Desktop
