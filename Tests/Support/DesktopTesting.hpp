#pragma once

// What the desktop tests (files named *DesktopTests.cpp, run by DesktopTestMain.cpp) share: the
// desktop their main started, and input sent to it as a user would send it.

#include "XvfbDesktop.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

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

// A click on the middle of a widget where it is once its window's layout has settled: a caption
// just hidden above it moves it only when the layout requests that hiding posted have run (a
// parent's after its child's), and a point read before lands where it no longer is.
inline void clickAt(QWidget* widget) {
    QPoint centre;
    do {
        centre = widget->mapToGlobal(widget->rect().center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } while (centre != widget->mapToGlobal(widget->rect().center()));
    clickAt(centre);
}

}  // namespace quibo::testing
