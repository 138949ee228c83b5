#pragma once

// While the panel is open, a see-through window the size of the whole desktop, below every
// other window, that reports a click landing on it: a click where no window is. The panel
// closes when the user goes elsewhere, which a window manager shows by moving the keyboard; a
// click on GNOME's background (which is no window) moves nothing, so without this the panel
// stayed open. A click on any other window reaches that window as before.
//
// It is used on Wayland sessions only (through XWayland), and only where a compositing manager
// draws windows, which makes it see-through (GNOME always does); without one it would hide the
// desktop.

#include <QWidget>

namespace quibo {

class OutsideClickCatcher : public QWidget {
    Q_OBJECT

public:
    OutsideClickCatcher();

    // Shows the window over the whole desktop, or hides it.
    void setActive(bool active);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quibo
