#include "Views/Theme/Chip.hpp"
#include "Views/Theme/KeyHint.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

TEST(OutlinedText, ChipAndKeyHintArePaddedOutlinesWithoutFill) {
    const QFontMetricsF metrics(Theme::micro());
    Chip chip("feature");
    KeyHint hint("Esc");
    EXPECT_EQ(chip.sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance("feature"))) + 14,
                                     int(std::ceil(metrics.height())) + 4));
    EXPECT_EQ(hint.sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance("Esc"))) + 10,
                                     int(std::ceil(metrics.height())) + 2));
    EXPECT_EQ(chip.accessibleName(), "feature");

    const QImage chipImage = quibo::testing::render(chip);
    const int middle = chip.height() / 2;
    EXPECT_EQ(greyOnWhite(chipImage, chip.width() / 2, 0), 229);
    EXPECT_NEAR(greyOnWhite(chipImage, 0, middle), 229, 2);
    EXPECT_EQ(alphaAt(chipImage, 1, 1), 0);  // the capsule's end
    EXPECT_EQ(alphaAt(chipImage, 3, middle), 0);  // no fill

    const QImage hintImage = quibo::testing::render(hint);
    EXPECT_EQ(greyOnWhite(hintImage, 0, hint.height() / 2), 229);
    EXPECT_GT(alphaAt(hintImage, 1, 1), 0);  // corners of radius 4, not a capsule
    EXPECT_EQ(alphaAt(hintImage, 2, hint.height() / 2), 0);
    int darkest = 255;
    for (int y = 0; y < hint.height(); ++y)
        for (int x = 3; x < hint.width() - 3; ++x) darkest = std::min(darkest, greyOnWhite(hintImage, x, y));
    EXPECT_NEAR(darkest, 112, 4);  // the key hint's text is muted
}
