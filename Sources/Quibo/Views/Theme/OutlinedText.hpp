#pragma once

// A short text in an outline with no fill: the shared drawing of Chip (a capsule) and KeyHint
// (corners of radius 4). The text is the view's accessible name.

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quibo {

class OutlinedText : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QColor textColor;
        int horizontalPadding = 0;
        int verticalPadding = 0;
        double radius = 0;  // negative: a capsule
    };

    OutlinedText(const QString& text, Look look, QWidget* parent);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

}  // namespace quibo
