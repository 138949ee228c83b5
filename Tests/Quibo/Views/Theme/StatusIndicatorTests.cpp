#include "Views/Theme/StatusIndicator.hpp"

#include "Views/Theme/Spinner.hpp"

#include "RenderTesting.hpp"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

TEST(StatusIndicator, EachKindDrawsItsGlyphInItsFrame) {
    StatusIndicator ready(StatusKind::ready, std::nullopt, nullptr, Theme::notchText, Theme::notchTextMuted);
    EXPECT_EQ(ready.sizeHint(), QSize(6, 6));
    QImage image = quibo::testing::render(ready);
    EXPECT_EQ(image.pixelColor(3, 3), Theme::notchText);

    StatusIndicator idle(StatusKind::idle, std::nullopt, nullptr, Theme::text, Theme::textMuted);
    image = quibo::testing::render(idle);
    EXPECT_EQ(alphaAt(image, 3, 3), 0);  // a ring, empty inside
    int darkest = 255;
    for (int x = 0; x < 6; ++x) darkest = std::min(darkest, greyOnWhite(image, x, 3));
    EXPECT_LT(darkest, 200);  // a 1-point ring, antialiased round its 6-point frame

    StatusIndicator busy(StatusKind::busy);
    EXPECT_EQ(busy.sizeHint(), QSize(10, 10));
    quibo::testing::render(busy);
    EXPECT_TRUE(busy.findChild<Spinner*>()->isVisibleTo(&busy));
}

TEST(StatusIndicator, TheLabelFollowsTheGlyphAndMovesByFourWithTheSpinner) {
    StatusIndicator status(StatusKind::ready, "Analyzing");
    status.resize(status.sizeHint());
    const int readyLabel = quibo::testing::inkBounds(quibo::testing::render(status), 200, QRect(7, 0, 200, 40)).left();
    EXPECT_NEAR(readyLabel, 6 + 6, 1.5);
    status.setKind(StatusKind::busy);
    status.resize(status.sizeHint());
    const QImage image = quibo::testing::render(status);
    const int busyLabel = quibo::testing::inkBounds(image, 200, QRect(11, 0, 200, 40)).left();
    EXPECT_EQ(busyLabel - readyLabel, 4);
    // One element for assistive technology, named by its label.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&status);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Analyzing");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status.findChild<Spinner*>())->state().invisible, 1u);
}
