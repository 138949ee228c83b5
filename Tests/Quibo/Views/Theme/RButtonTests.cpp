#include "Views/Theme/RButton.hpp"

#include "Views/Theme/QuiboButtonStyle.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace quibo;
using quibo::testing::greyOnWhite;

namespace {

class RButtonTest : public ::testing::Test {
protected:
    void SetUp() override { Theme::setReduceMotionOverride(true); }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }
};

bool hasInk(const QImage& image, const QRect& area, int minimumGrey, int maximumGrey) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = greyOnWhite(image, x, y);
            if (grey >= minimumGrey && grey <= maximumGrey) return true;
        }
    return false;
}

}  // namespace

TEST_F(RButtonTest, PrimaryIsBlackWithAWhiteLabel) {
    RButton button("Optimize", "sparkle", ButtonKind::primary);
    const QImage image = quibo::testing::render(button);
    EXPECT_EQ(greyOnWhite(image, 3, image.height() / 2), 0);
    EXPECT_TRUE(hasInk(image, QRect(12, 4, image.width() - 24, image.height() - 8), 240, 255));
    EXPECT_EQ(button.toolTip(), "Optimize");
    EXPECT_EQ(button.accessibleName(), "Optimize");
}

TEST_F(RButtonTest, LoadingKeepsItsWidthShowsALightSpinnerAndTakesNoInput) {
    RButton button("Optimize", "sparkle", ButtonKind::primary);
    const QSize idle = button.sizeHint();
    int clicks = 0;
    QObject::connect(&button, &RButton::clicked, [&] { ++clicks; });

    button.setLoading(true);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.sizeHint(), idle);
    const QImage image = quibo::testing::render(button);
    EXPECT_NEAR(greyOnWhite(image, 3, image.height() / 2), 25.5, 1);  // black at 0.9 over white
    // No label where the title was, only the light spinner in the middle.
    const QRect middle(button.width() / 2 - 8, button.height() / 2 - 8, 16, 16);
    EXPECT_TRUE(hasInk(image, middle, 150, 255));
    EXPECT_FALSE(hasInk(image, QRect(12, 4, middle.left() - 14, button.height() - 8), 60, 255));

    quibo::testing::hover(&button);
    EXPECT_NEAR(greyOnWhite(quibo::testing::render(button), 3, button.height() / 2), 25.5, 1);  // no hover
    quibo::testing::click(&button);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&button, &space);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&button, &spaceUp);
    EXPECT_EQ(clicks, 0);

    button.setLoading(false);
    quibo::testing::click(&button);
    EXPECT_EQ(clicks, 1);
}

TEST_F(RButtonTest, ASecondaryButtonLoadsWithADarkSpinner) {
    RButton button("Download", "", ButtonKind::secondary);
    button.setLoading(true);
    const QImage image = quibo::testing::render(button);
    EXPECT_EQ(greyOnWhite(image, 3, image.height() / 2), 255);
    EXPECT_TRUE(hasInk(image, QRect(button.width() / 2 - 8, button.height() / 2 - 8, 16, 16), 0, 80));
}

TEST_F(RButtonTest, DisabledPrimaryIsLightGreyWithAMutedLabel) {
    RButton button("Optimize", "", ButtonKind::primary);
    button.setEnabled(false);
    const QImage image = quibo::testing::render(button);
    EXPECT_EQ(greyOnWhite(image, 3, image.height() / 2), 239);
    EXPECT_TRUE(hasInk(image, QRect(12, 4, button.width() - 24, button.height() - 8), 108, 125));
    EXPECT_FALSE(hasInk(image, QRect(12, 4, button.width() - 24, button.height() - 8), 0, 100));
}

// The label row is the title alone, or the symbol, 6 points, then the title; the button is
// 12 points wider on each side and at least 28 high.
TEST_F(RButtonTest, SizeFollowsTheLabelWithoutALeadingSpaceForAMissingSymbol) {
    const double title = QFontMetricsF(Theme::button()).horizontalAdvance("Copy");
    const double symbol = QFontMetricsF(Theme::symbolFont(QuiboButtonStyle::symbolSize)).horizontalAdvance(Theme::symbol("doc.on.doc"));
    RButton plain("Copy");
    RButton withSymbol("Copy", "doc.on.doc", ButtonKind::secondary);
    EXPECT_EQ(plain.sizeHint(), QSize(int(std::ceil(title)) + 24, 28));
    EXPECT_EQ(withSymbol.sizeHint().width(), int(std::ceil(symbol + 6 + title)) + 24);

    // The title starts where the padding ends, not a symbol's width later.
    plain.resize(plain.sizeHint());
    const QRect ink = quibo::testing::inkBounds(quibo::testing::render(plain), 160);
    EXPECT_NEAR(ink.left(), 12, 1.5);
}

// Keyboard users see where the keys go: a ring inside the button while Tab put focus there,
// none after a click.
TEST_F(RButtonTest, KeyboardFocusShowsARing) {
    QWidget window;
    auto* first = new RButton("Cancel", "", ButtonKind::secondary, &window);
    auto* second = new RButton("Save", "", ButtonKind::secondary, &window);
    second->move(0, 40);
    window.resize(200, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return window.isActiveWindow(); }));
    first->resize(first->sizeHint());

    second->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return second->hasFocus(); }));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(second, &tab);  // Tab wraps round to the first button
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return first->hasFocus(); }));
    EXPECT_EQ(greyOnWhite(quibo::testing::render(*first), 1, first->height() / 2), 112);
    second->setFocus(Qt::MouseFocusReason);
    first->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return first->hasFocus(); }));
    EXPECT_EQ(greyOnWhite(quibo::testing::render(*first), 1, first->height() / 2), 255);
}
