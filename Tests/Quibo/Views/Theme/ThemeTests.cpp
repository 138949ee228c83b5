#include "Views/Theme/Theme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace quibo;

TEST(Theme, ColoursAreOpaqueGreysOfTheirLevel) {
    struct Case { const char* name; QColor colour; int level; };
    const Case cases[] = {
        {"background", Theme::background, 255}, {"surface", Theme::surface, 247},
        {"input", Theme::input, 247},           {"border", Theme::border, 229},
        {"hover", Theme::hover, 239},           {"pressed", Theme::pressed, 229},
        {"text", Theme::text, 0},               {"textSecondary", Theme::textSecondary, 102},
        {"textMuted", Theme::textMuted, 112},   {"primaryFill", Theme::primaryFill, 0},
        {"primaryText", Theme::primaryText, 255}, {"notch", Theme::notch, 0},
        {"notchHover", Theme::notchHover, 20},  {"notchText", Theme::notchText, 255},
        {"notchTextSecondary", Theme::notchTextSecondary, 161},
        {"notchTextMuted", Theme::notchTextMuted, 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.colour, QColor(c.level, c.level, c.level, 255));
    }
    EXPECT_EQ(Theme::withOpacity(Theme::primaryFill, 0.88).alphaF(), QColor::fromRgbF(0, 0, 0, 0.88f).alphaF());
}

// A point of the design is a logical pixel: each type token draws at exactly its size in pixels,
// in Inter at its weight (the fonts are loaded by the test's main, as by the program's).
TEST(Theme, TypeTokensAreInterAtTheirSizeInLogicalPixels) {
    struct Case { const char* name; QFont font; double pixels; QFont::Weight weight; const char* family; };
    const Case cases[] = {
        {"title", Theme::title(), 15, QFont::DemiBold, "Inter"},
        {"heading", Theme::heading(), 13, QFont::DemiBold, "Inter"},
        {"button", Theme::button(), 13, QFont::Medium, "Inter"},
        {"body", Theme::body(), 14, QFont::Normal, "Inter"},
        {"editor", Theme::editor(), 16, QFont::Normal, "Inter"},
        {"prompt", Theme::prompt(), 13, QFont::Normal, "Inter"},
        {"caption", Theme::caption(), 12, QFont::Normal, "Inter"},
        {"micro", Theme::micro(), 10.5, QFont::Medium, "Inter"},
        {"mono", Theme::mono(), 13, QFont::Normal, "DejaVu Sans Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family(), c.family);
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_NEAR(c.font.pointSizeF() * 96 / 72, c.pixels, 1e-9);  // the offscreen screen has 96 dpi
        EXPECT_EQ(info.pixelSize(), int(c.pixels + 0.5));
    }
    EXPECT_TRUE(QFontInfo(Theme::mono()).fixedPitch());
    EXPECT_EQ(Theme::caption(), Theme::caption());  // the same token twice is the same value
}
