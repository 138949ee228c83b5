#include "Views/Theme/QuiboButtonStyle.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;
using State = QuiboButtonStyle::State;

namespace {

class QuiboButtonStyleTest : public ::testing::Test {
protected:
    void SetUp() override { Theme::setReduceMotionOverride(true); }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }
};

}  // namespace

// The fill and label tables of the design, first matching row first.
TEST(QuiboButtonStyleRules, FillForegroundAndOutlineFollowKindAndState) {
    const State rest{}, hover{true, true, false, false}, press{true, true, true, false};
    const State off{false, false, false, false}, loading{false, false, false, true};
    struct Case { const char* name; ButtonKind kind; State state; QColor fill; QColor foreground; QColor outline; };
    const Case cases[] = {
        {"primary rest", ButtonKind::primary, rest, Theme::primaryFill, Theme::primaryText, Theme::clear},
        {"primary hover", ButtonKind::primary, hover, Theme::withOpacity(Theme::primaryFill, 0.88), Theme::primaryText, Theme::clear},
        {"primary pressed", ButtonKind::primary, press, Theme::withOpacity(Theme::primaryFill, 0.75), Theme::primaryText, Theme::clear},
        {"primary disabled", ButtonKind::primary, off, Theme::hover, Theme::textMuted, Theme::clear},
        {"primary loading", ButtonKind::primary, loading, Theme::withOpacity(Theme::primaryFill, 0.9), Theme::textMuted, Theme::clear},
        {"secondary rest", ButtonKind::secondary, rest, Theme::background, Theme::text, Theme::border},
        {"secondary hover", ButtonKind::secondary, hover, Theme::hover, Theme::text, Theme::border},
        {"secondary pressed", ButtonKind::secondary, press, Theme::pressed, Theme::text, Theme::border},
        {"secondary disabled", ButtonKind::secondary, off, Theme::background, Theme::textMuted,
         Theme::withOpacity(Theme::border, 0.6)},
        {"ghost rest", ButtonKind::ghost, rest, Theme::clear, Theme::textSecondary, Theme::clear},
        {"ghost hover", ButtonKind::ghost, hover, Theme::hover, Theme::text, Theme::clear},
        {"ghost pressed", ButtonKind::ghost, press, Theme::pressed, Theme::text, Theme::clear},
        {"ghost disabled", ButtonKind::ghost, off, Theme::clear, Theme::textMuted, Theme::clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuiboButtonStyle::fill(c.kind, c.state), c.fill);
        EXPECT_EQ(QuiboButtonStyle::foreground(c.kind, c.state), c.foreground);
        EXPECT_EQ(QuiboButtonStyle::outline(c.kind, c.state), c.outline);
    }
}

// A screen's own button, drawn by the style: hovered and pressed as the user does it, and never
// highlighted once disabled.
TEST_F(QuiboButtonStyleTest, DrawsAButtonOfTheScreensOwnInEachState) {
    QPushButton record("Record Shortcut");
    QuiboButtonStyle* style = QuiboButtonStyle::apply(&record, ButtonKind::secondary);
    record.resize(QuiboButtonStyle::sizeFor(record.text()));
    const int middle = record.height() / 2;

    QImage image = quibo::testing::render(record);
    EXPECT_EQ(greyOnWhite(image, 0, middle), 229);  // the outline
    EXPECT_EQ(greyOnWhite(image, 3, middle), 255);
    EXPECT_EQ(record.height(), QuiboButtonStyle::minimumHeight);

    quibo::testing::hover(&record);
    EXPECT_TRUE(style->hovering());
    EXPECT_EQ(greyOnWhite(quibo::testing::render(record), 3, middle), 239);

    quibo::testing::press(&record);
    quibo::testing::settle();
    EXPECT_EQ(greyOnWhite(quibo::testing::render(record), 3, middle), 229);
    quibo::testing::release(&record);
    quibo::testing::settle();

    record.setEnabled(false);
    quibo::testing::settle();
    image = quibo::testing::render(record);
    EXPECT_EQ(greyOnWhite(image, 3, middle), 255);  // hovered, yet not highlighted
    EXPECT_NEAR(greyOnWhite(image, 0, middle), 239, 1);  // the outline at 0.6
    // The label is muted: its darkest ink is the muted grey.
    int darkest = 255;
    for (int x = 12; x < record.width() - 12; ++x)
        for (int y = 6; y < record.height() - 6; ++y) darkest = std::min(darkest, greyOnWhite(image, x, y));
    EXPECT_NEAR(darkest, 112, 3);
}

TEST_F(QuiboButtonStyleTest, GhostIsClearYetItsWholeShapeTakesHoverAndClicks) {
    QPushButton ghost("Skip");
    QuiboButtonStyle::apply(&ghost, ButtonKind::ghost);
    ghost.resize(QuiboButtonStyle::sizeFor(ghost.text()));
    EXPECT_EQ(alphaAt(quibo::testing::render(ghost), 3, ghost.height() / 2), 0);
    int clicks = 0;
    QObject::connect(&ghost, &QPushButton::clicked, [&] { ++clicks; });
    // A click in the padding, where nothing is drawn, is a click.
    quibo::testing::mouse(&ghost, QEvent::MouseButtonPress, QPointF(3, 3));
    quibo::testing::mouse(&ghost, QEvent::MouseButtonRelease, QPointF(3, 3));
    EXPECT_EQ(clicks, 1);
    quibo::testing::hover(&ghost);
    EXPECT_EQ(greyOnWhite(quibo::testing::render(ghost), 3, ghost.height() / 2), 239);
}

TEST(QuiboButtonStyleMotion, HoverEasesOutButLandsAtOnceUnderReduceMotion) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        Theme::setReduceMotionOverride(reduce);
        QPushButton button("Copy");
        QuiboButtonStyle::apply(&button, ButtonKind::secondary);
        button.resize(QuiboButtonStyle::sizeFor(button.text()));
        quibo::testing::render(button);
        quibo::testing::hover(&button);
        const int now = greyOnWhite(quibo::testing::render(button), 3, 14);
        if (reduce) {
            EXPECT_EQ(now, 239);
        } else {
            EXPECT_EQ(now, 255);  // the ease has not begun before the event loop runs
            EXPECT_TRUE(quibo::testing::waitUntil(
                [&] { return greyOnWhite(quibo::testing::render(button), 3, 14) == 239; }));
        }
    }
    Theme::setReduceMotionOverride(std::nullopt);
}
