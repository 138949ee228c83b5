#pragma once

// A transient card attached to a control, with a small arrow pointing at it: the technique
// picker under the composer's techniques button and the rename field under the workspace menu.
// It is a popup window, so a click anywhere outside it (or Escape) dismisses it; that click is
// not passed on, so dismissing never also presses what lies under the pointer. `dismissed` is
// sent whenever it goes away, by the user or by the screen.
//
// How a screen uses it:
//     popover_ = new AnchoredPopover(button, AnchoredPopover::Edge::bottom, this);
//     popover_->setContent(picker);                  // the content keeps its own size
//     connect(popover_, &AnchoredPopover::dismissed, this, [this] { showPicker_ = false; });
//     popover_->present();

#include <QPointer>
#include <QWidget>

namespace quibo {

class AnchoredPopover : public QWidget {
    Q_OBJECT

public:
    // Which edge of the anchor the arrow points at: the popover opens on that side, or on the
    // other one where the screen leaves no room.
    enum class Edge { top, bottom };

    static constexpr int arrowHeight = 8;
    static constexpr int arrowWidth = 18;
    // Room around the card for its shadow.
    static constexpr int shadowMargin = 10;
    static constexpr double radius = 10;

    // `owner` keeps the popover alive; it is a window of its own, not a child drawn inside it.
    AnchoredPopover(QWidget* anchor, Edge preferredEdge, QWidget* owner);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Where the popover opens, as it would for the anchor's place on its screen now.
    Edge openingEdge() const;
    void present();
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();

    QPointer<QWidget> anchor_;
    Edge preferredEdge_;
    Edge edge_;
    QWidget* content_ = nullptr;
};

}  // namespace quibo
