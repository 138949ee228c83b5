#include "Views/Theme/HairlineBorder.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

TEST(HairlineBorder, CoversTheOutermostPointOfTheFillAndNothingOutsideIt) {
    const QRectF box(4, 4, 60, 30);
    auto fill = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::continuousRect(box, Theme::Radius::md), Theme::input);
    };
    auto border = [&](QPainter& p) { Theme::hairlineBorder(p, box, Theme::Radius::md, Theme::border); };
    const QImage filled = quibo::testing::paint(68, 38, fill);
    const QImage outlined = quibo::testing::paint(68, 38, border);
    const QImage both = quibo::testing::paint(68, 38, [&](QPainter& p) { fill(p); border(p); });

    // The straight edges: the outermost row and column are the border colour, the next the fill.
    EXPECT_EQ(greyOnWhite(both, 4, 19), 229);
    EXPECT_EQ(greyOnWhite(both, 5, 19), 247);
    EXPECT_EQ(greyOnWhite(both, 34, 4), 229);
    EXPECT_EQ(greyOnWhite(both, 34, 5), 247);
    EXPECT_EQ(greyOnWhite(both, 63, 19), 229);
    EXPECT_EQ(greyOnWhite(both, 34, 33), 229);
    // Nothing outside the view's bounds, and none of the outline outside the fill's shape.
    EXPECT_EQ(alphaAt(both, 3, 19), 0);
    EXPECT_EQ(alphaAt(both, 34, 3), 0);
    EXPECT_EQ(alphaAt(both, 4, 4), 0);  // the rounded corner
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 68; ++x) ASSERT_LE(alphaAt(outlined, x, y), alphaAt(filled, x, y) + 40) << x << "," << y;
}

TEST(HairlineBorder, RadiusZeroDrawsSquareCornersAndClearDrawsNothing) {
    const QImage square = quibo::testing::paint(20, 20, [](QPainter& p) {
        Theme::hairlineBorder(p, QRectF(0, 0, 20, 20), 0, Theme::border);
    });
    EXPECT_EQ(greyOnWhite(square, 0, 0), 229);
    EXPECT_EQ(alphaAt(square, 0, 0), 255);
    EXPECT_EQ(alphaAt(square, 10, 10), 0);
    const QImage clear = quibo::testing::paint(20, 20, [](QPainter& p) {
        Theme::hairlineBorder(p, QRectF(0, 0, 20, 20), 6, Qt::transparent);
    });
    EXPECT_TRUE(quibo::testing::inkBounds(clear, 255).isEmpty());
}
