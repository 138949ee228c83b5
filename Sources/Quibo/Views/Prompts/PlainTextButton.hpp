#pragma once

// A button that is only its text, in the composer's footer ("Dismiss", "Choose a workspace for
// context"): no fill or outline, the text dimmed while pressed.

#include <QAbstractButton>

namespace quibo {

class PressDimStyle;

class PlainTextButton : public QAbstractButton {
    Q_OBJECT

public:
    PlainTextButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    PressDimStyle* dim_;
};

}  // namespace quibo
