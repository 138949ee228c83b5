#pragma once

// The application's logo mark: a ring round a centre dot, both in one colour. Decoration,
// hidden from accessibility (the button or title beside it carries the name).
//
// How a screen uses it:
//     auto* mark = new QuiboMark(16, Theme::notchTextSecondary, this);
//     mark->setColor(Theme::notchText);                       // e.g. on hover
// or, inside a view's own painting (scaled on hover, say):
//     QuiboMark::paint(painter, markRect, Theme::text);

#include <QColor>
#include <QWidget>

namespace quibo {

class QuiboMark : public QWidget {
    Q_OBJECT

public:
    QuiboMark(double size, QColor color, QWidget* parent = nullptr);

    void setColor(QColor color);
    QColor color() const { return color_; }
    void setMarkSize(double size);
    double markSize() const { return size_; }

    QSize sizeHint() const override;

    // The ring is stroked max(side / 9, 1.2) wide and kept inside the square (a widget cannot
    // draw outside itself); the dot is 0.36 of the side across.
    static double ringWidth(double side);
    static void paint(QPainter& painter, const QRectF& square, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    QColor color_;
};

}  // namespace quibo
