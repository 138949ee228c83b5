#include "Views/Theme/QuiboMark.hpp"

#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;

TEST(QuiboMark, ARingRoundADotInOneColourHiddenFromAccessibility) {
    EXPECT_DOUBLE_EQ(QuiboMark::ringWidth(27), 3);
    EXPECT_DOUBLE_EQ(QuiboMark::ringWidth(9), 1.2);  // never thinner
    QuiboMark mark(27, Theme::text);
    EXPECT_EQ(mark.sizeHint(), QSize(27, 27));
    const QImage image = quibo::testing::render(mark);
    EXPECT_EQ(image.pixelColor(13, 13), Theme::text);  // the dot, 0.36 × 27 ≈ 9.7 across
    EXPECT_EQ(alphaAt(image, 13 + 6, 13), 0);          // the gap between dot and ring
    EXPECT_EQ(image.pixelColor(1, 13), Theme::text);   // the ring, 3 wide, inside the square
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&mark)->state().invisible, 1u);

    Hairline line;
    line.resize(50, 1);
    EXPECT_EQ(line.height(), 1);
    EXPECT_EQ(quibo::testing::render(line).pixelColor(25, 0), Theme::border);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&line)->state().invisible, 1u);
}
