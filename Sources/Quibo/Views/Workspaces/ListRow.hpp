#pragma once

// The selectable row of the history, notes and saved-prompt lists: a borderless button as wide
// as its list around whatever content the list gives it, padded 10 by 8, with a rounded fill
// that shows the selection (the hover grey) or the pointer over it (the lighter surface grey,
// easing in and out over 0.12 s). The whole rounded area takes clicks, empty parts included;
// buttons inside the content keep their own clicks. The content dims while the row is pressed.
// The row never changes its selection itself: the list decides what a click means.
//
// How a list uses it:
//     auto* row = new ListRow(note.id == selectedID, [this, note] { open(note); }, content, list);
//     ...
//     row->setSelected(false);   // when the list's selection moves elsewhere

#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QGraphicsOpacityEffect;

namespace quibo {

class PressDimStyle;

class ListRow : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 8;

    // The row takes `content` as its child.
    ListRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    // Not animated by the row: a list that animates its selection does so itself.
    void setSelected(bool selected);
    bool hovering() const { return hovering_; }
    QWidget* content() const { return content_; }

    // The selection wins over the pointer: a selected row keeps the darker grey under it.
    static QColor fillColor(bool selected, bool hovering);
    // The fill drawn now, part of the way through a hover change.
    QColor shownFill() const { return fill_.value(); }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QWidget* content_;
    bool selected_;
    bool hovering_ = false;
    bool keyboardFocus_ = false;
    MotionValue<QColor> fill_;
    PressDimStyle* dim_;
    QGraphicsOpacityEffect* contentDim_;
};

}  // namespace quibo
