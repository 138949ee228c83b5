#pragma once

// The notch panel's window: a frameless, translucent dock, above other windows, on every virtual
// desktop, left out of the task bar and the window switcher, and put back there when something
// takes that away. It takes the keyboard only while the panel is expanded: the window manager
// never gives it to the collapsed pill (which would drop every key the user types), and a key
// that reaches the pill anyway never reaches a field of the hidden panel. The window manager
// offers no way to close, move or resize it, and a pill that another program unmaps comes back.
// It announces losing the active-window status, but not to a keyboard grab (a global shortcut of
// this program or another), which gives the keyboard back when it ends; the controller decides
// what follows.

#include "App/X11Desktop.hpp"

#include <QWidget>

namespace quibo {

class NotchPanel : public QWidget {
    Q_OBJECT

public:
    NotchPanel();

    bool acceptsKeyboard() const { return acceptsKeyboard_; }
    void setAcceptsKeyboard(bool accepts);

Q_SIGNALS:
    void deactivated();
    // The window's place or size changed, by the program or by the window manager.
    void moved();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool acceptsKeyboard_ = false;
    // The dock states as the window manager last wrote them.
    X11Desktop::DockState dockState_;
};

}  // namespace quibo
