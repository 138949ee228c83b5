#pragma once

// Offscreen renders for the screens' tests: a widget or a painting as an image at one device
// pixel a point, and the colours found in it. Tests sample pixels and measure geometry; they
// never compare whole images.

#include <QColor>
#include <QCoreApplication>
#include <QLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quibo::testing {

// The widget as it draws itself, laid out, transparent where it paints nothing (a window's
// background is left out unless asked for). The widget takes its size hint first unless it was
// given a size.
inline QImage render(QWidget& widget, QWidget::RenderFlags flags = QWidget::DrawChildren) {
    if (!widget.testAttribute(Qt::WA_Resized)) widget.resize(widget.sizeHint());
    widget.ensurePolished();
    // Layouts settle through posted requests, nested ones a level at a time.
    for (int pass = 0; pass < 4; ++pass) {
        if (widget.layout()) widget.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), flags);
    return image.convertToFormat(QImage::Format_ARGB32);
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

// The smallest rectangle holding every pixel darker than `level` over white (the ink of text
// and glyphs), or an empty rectangle.
inline QRect inkBounds(const QImage& image, int level = 200, QRect area = {}) {
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (greyOnWhite(image, x, y) < level) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The darkest grey level over white within `area`: the colour a line of text is drawn in.
inline int darkestIn(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) darkest = std::min(darkest, greyOnWhite(image, x, y));
    return darkest;
}

}  // namespace quibo::testing
