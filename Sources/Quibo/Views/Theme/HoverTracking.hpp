#pragma once

// Keeps a control's hover state true to the pointer. Enter and Leave alone miss a good deal: a
// menu or a dialog that takes the pointer while it stands on the control, a window hidden under
// it (the panel put aside for the settings window), and controls moved, shown or made under a
// pointer that stands still. Left to them, a hover fill stays on after the pointer has gone and
// reads as a selection or an open page.
//
// So the state turns on with Enter and off with Leave or Hide, and is looked at again against
// the real pointer whenever the control is shown, moved or resized, whenever a window or menu of
// the program opens or closes, and whenever a window's activation changes. While a menu or a
// modal dialog holds the pointer, nothing outside it is hovered.
//
// How a control uses it:
//     hover_ = new HoverTracking(this, [this](bool hovering) { setHovering(hovering); });

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quibo {

class HoverTracking : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `control`; `changed` is called with every change of the state.
    HoverTracking(QWidget* control, std::function<void(bool)> changed);
    ~HoverTracking() override;

    bool hovering() const { return hovering_; }
    // Looks at where the pointer is now.
    void recheck();

    // The pointer is over `widget` with nothing in between: no menu or modal dialog holding it,
    // no other window over the widget.
    static bool underPointer(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool hovering);

    QWidget* control_;
    std::function<void(bool)> changed_;
    bool hovering_ = false;
};

}  // namespace quibo
