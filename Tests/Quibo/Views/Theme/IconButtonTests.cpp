#include "Views/Theme/IconButton.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

namespace {

class IconButtonTest : public ::testing::Test {
protected:
    void SetUp() override { Theme::setReduceMotionOverride(true); }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }
};

// The darkest grey of the symbol, which is drawn in one colour.
int symbolGrey(const QImage& image) {
    int darkest = 255;
    for (int y = 6; y < 22; ++y)
        for (int x = 6; x < 22; ++x) darkest = std::min(darkest, greyOnWhite(image, x, y));
    return darkest;
}

}  // namespace

TEST_F(IconButtonTest, FillAndSymbolFollowActiveHoverAndEnabled) {
    struct Case { const char* name; bool active; bool hover; bool enabled; int fill; int symbol; };
    const Case cases[] = {
        {"rest", false, false, true, -1, 102},
        {"hover", false, true, true, 239, 0},
        {"active", true, false, true, 239, 0},
        {"active disabled", true, false, false, 239, 112},
        {"hover disabled", false, true, false, -1, 112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IconButton button("gearshape", "Settings", nullptr, c.active);
        button.setEnabled(c.enabled);
        button.resize(button.sizeHint());
        if (c.hover) quibo::testing::hover(&button);
        const QImage image = quibo::testing::render(button);
        if (c.fill < 0) EXPECT_EQ(alphaAt(image, 3, 14), 0);
        else EXPECT_EQ(greyOnWhite(image, 3, 14), c.fill);
        EXPECT_NEAR(symbolGrey(image), c.symbol, 3);
    }
}

TEST_F(IconButtonTest, IsASquareNamedByItsHelpThatDimsWhilePressedAndTakesTheKeyboard) {
    QWidget screen;
    auto* button = new IconButton("doc.on.doc", "Copy the prompt", &screen);
    EXPECT_EQ(button->sizeHint(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), "Copy the prompt");
    EXPECT_EQ(button->accessibleName(), "Copy the prompt");
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    button->resize(button->sizeHint());
    screen.resize(28, 28);
    screen.show();

    EXPECT_NEAR(symbolGrey(quibo::testing::render(screen)), 102, 3);
    quibo::testing::hover(button);
    EXPECT_EQ(symbolGrey(quibo::testing::render(screen)), 0);
    quibo::testing::press(button);
    quibo::testing::settle();
    // 0.6 opacity over white: black shows as 102.
    EXPECT_NEAR(symbolGrey(quibo::testing::render(screen)), 0.4 * 255, 3);
    quibo::testing::release(button);
    quibo::testing::settle();
    EXPECT_EQ(symbolGrey(quibo::testing::render(screen)), 0);

    int clicks = 0;
    QObject::connect(button, &IconButton::clicked, [&] { ++clicks; });
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(button, &down);
    QApplication::sendEvent(button, &up);
    EXPECT_EQ(clicks, 1);
}
