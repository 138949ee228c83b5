#pragma once

// The notch panel's window: frameless, translucent, above other windows, on every virtual
// desktop, left out of the task bar and the window switcher. It takes typed keys only while the
// panel is expanded, so a key pressed while the pill has focus never reaches a field of the
// hidden panel. It announces losing the active-window status, but not to a keyboard grab (a
// global shortcut of this program or another), which gives the keyboard back when it ends; the
// controller decides what follows.

#include <QWidget>

namespace quibo {

class NotchPanel : public QWidget {
    Q_OBJECT

public:
    NotchPanel();

    bool acceptsKeyboard() const { return acceptsKeyboard_; }
    void setAcceptsKeyboard(bool accepts) { acceptsKeyboard_ = accepts; }

Q_SIGNALS:
    void deactivated();
    // The window's place or size changed, by the program or by the window manager.
    void moved();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool acceptsKeyboard_ = false;
};

}  // namespace quibo
