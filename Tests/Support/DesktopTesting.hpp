#pragma once

// What the desktop tests (files named *DesktopTests.cpp, run by DesktopTestMain.cpp) share: the
// desktop their main started, and input sent to it as a user would send it.

#include "XvfbDesktop.hpp"

#include <QPoint>
#include <QString>
#include <QStringList>

namespace quibo::testing {

extern XvfbDesktop* desktop;

// xdotool against the test's desktop, e.g. xdotool({"key", "ctrl+alt+d"}).
inline QString xdotool(const QStringList& arguments) { return desktop->run("xdotool", arguments); }

// Where the pointer is now.
inline QPoint pointer() {
    QPoint at;
    for (const auto& line : xdotool({"getmouselocation", "--shell"}).split('\n')) {
        if (line.startsWith("X=")) at.setX(line.mid(2).toInt());
        if (line.startsWith("Y=")) at.setY(line.mid(2).toInt());
    }
    return at;
}

// The pointer rests a moment before the click, so that the window manager has taken in what is
// under it (it sets up its click-to-focus grabs as the pointer enters a window). xdotool's
// --sync waits for the pointer to move, which it never does when it is there already.
inline void clickAt(QPoint global, int button = 1) {
    if (pointer() != global)
        xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    xdotool({"sleep", "0.1", "click", QString::number(button)});
}

}  // namespace quibo::testing
