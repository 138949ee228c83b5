#pragma once

// Offscreen renders for the screens' tests: a widget or a painting as an image at one device
// pixel a point, and the colours found in it. Tests sample pixels and measure geometry; they
// never compare whole images.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <functional>

namespace quibo::testing {

// The widget as it draws itself, transparent where it paints nothing. The widget is laid out
// at its size hint first unless it was given a size.
inline QImage render(QWidget& widget) {
    if (!widget.testAttribute(Qt::WA_Resized)) widget.resize(widget.sizeHint());
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A painting on a clear canvas of `width` × `height`.
inline QImage paint(int width, int height, const std::function<void(QPainter&)>& draw) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The colour at a point, laid over white as it would show on the panel.
inline QColor onWhite(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    const double a = c.alphaF();
    auto channel = [a](int v) { return int(std::lround(v * a + 255 * (1 - a))); };
    return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

// The grey level of a pixel laid over white (the average of its channels).
inline int greyOnWhite(const QImage& image, int x, int y) {
    const QColor c = onWhite(image, x, y);
    return (c.red() + c.green() + c.blue()) / 3;
}

inline int alphaAt(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha(); }

// Whether any pixel of `area` matches `test` (for text and glyphs, whose exact pixels depend on
// the font's outlines).
inline bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (test(image.pixelColor(x, y))) return true;
    return false;
}

// The smallest rectangle holding every pixel darker than `level` over white (the ink of text
// and glyphs), or an empty rectangle.
inline QRect inkBounds(const QImage& image, int level = 200, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (greyOnWhite(image, x, y) < level) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

}  // namespace quibo::testing
