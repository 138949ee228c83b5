#include "Views/Theme/SettingsRow.hpp"

#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/SettingsGroup.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

TEST(SettingsRow, PadsItsTextAndPushesTheTrailingViewToTheRightEdge) {
    SettingsRow row("Main model", std::nullopt, false, new RToggle("Main model"));
    row.resize(400, row.sizeHint().height());
    quibo::testing::render(row);
    EXPECT_EQ(row.titleLabel()->geometry().left(), 14);
    EXPECT_EQ(row.titleLabel()->geometry().top(), 11);
    EXPECT_EQ(row.width() - row.trailing()->geometry().right() - 1, 14);
    // Without a detail or a divider: one line, ending at the bottom padding.
    EXPECT_EQ(row.detailLabel(), nullptr);
    EXPECT_EQ(row.height(), std::max(row.titleLabel()->sizeHint().height(), RToggle::height) + 22);
}

TEST(SettingsRow, ADividerIsAFullWidthBorderLineUnderThePaddedRow) {
    SettingsRow without("Speech model", "Downloads once.", false, new RToggle("x"));
    SettingsRow with("Speech model", "Downloads once.", true, new RToggle("x"));
    without.resize(400, without.sizeHint().height());
    with.resize(400, with.sizeHint().height());
    EXPECT_EQ(with.height(), without.height() + 1);
    const QImage image = quibo::testing::render(with);
    for (int x : {0, 200, 399}) EXPECT_EQ(greyOnWhite(image, x, with.height() - 1), 229) << x;
    EXPECT_EQ(alphaAt(image, 0, with.height() - 2), 0);
    EXPECT_EQ(with.detailLabel()->geometry().top(), with.titleLabel()->geometry().bottom() + 1 + 2);
}

TEST(SettingsGroup, DrawsLinesBetweenRowsOnlyAndClosesWithItsBorder) {
    SettingsGroup group;
    group.addRow(new SettingsRow("One", std::nullopt, true, new RToggle("One")));
    group.addRow(new SettingsRow("Two", std::nullopt, true, new RToggle("Two")));
    group.addRow(new SettingsRow("Three", std::nullopt, false, new RToggle("Three")));
    group.resize(400, group.sizeHint().height());
    const QImage image = quibo::testing::render(group);
    int lines = 0;
    for (int y = 1; y < group.height() - 1; ++y)
        if (greyOnWhite(image, 200, y) == 229) ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(greyOnWhite(image, 200, 0), 229);                   // the card's border, top
    EXPECT_EQ(greyOnWhite(image, 200, group.height() - 1), 229);  // and bottom
    EXPECT_EQ(greyOnWhite(image, 200, 5), 247);                   // the surface fill
    EXPECT_EQ(alphaAt(image, 0, 0), 0);                           // continuous corners of radius 10
    EXPECT_LT(alphaAt(image, 2, 2), 255);
}
