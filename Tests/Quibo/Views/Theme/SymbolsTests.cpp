#include "Views/Theme/Symbols.hpp"

#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <QRawFont>

#include <gtest/gtest.h>

using namespace quibo;

// Every name the screens use has a glyph that the loaded Material Icons font really holds, and
// draws as ink, not as an empty box.
TEST(Symbols, EveryNamedSymbolIsAGlyphOfTheIconFont) {
    const QRawFont raw = QRawFont::fromFont(Theme::symbolFont(12));
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), "Material Icons");
    for (std::string_view name : Theme::symbolNames()) {
        SCOPED_TRACE(std::string(name));
        const QString glyph = Theme::symbol(name);
        ASSERT_EQ(glyph.size(), 1);
        EXPECT_TRUE(raw.supportsCharacter(glyph.at(0)));
        const QImage image = quibo::testing::paint(24, 24, [&](QPainter& p) {
            Theme::drawSymbol(p, QRectF(0, 0, 24, 24), name, 12.5, Theme::text);
        });
        const QRect ink = quibo::testing::inkBounds(image, 128);
        EXPECT_FALSE(ink.isEmpty());
        // Centred: the ink's middle is within a pixel and a half of the box's.
        EXPECT_NEAR(ink.center().x() + 0.5, 12, 1.5);
        EXPECT_NEAR(ink.center().y() + 0.5, 12, 1.5);
    }
}

TEST(Symbols, AnUnknownNameDrawsNothing) {
    EXPECT_TRUE(Theme::symbol("no.such.symbol").isEmpty());
    const QImage image = quibo::testing::paint(24, 24, [](QPainter& p) {
        Theme::drawSymbol(p, QRectF(0, 0, 24, 24), "no.such.symbol", 12, Theme::text);
    });
    EXPECT_TRUE(quibo::testing::inkBounds(image, 255).isEmpty());
    EXPECT_FALSE(Theme::symbolIcon("sparkle", 16, Theme::text).isNull());
}
