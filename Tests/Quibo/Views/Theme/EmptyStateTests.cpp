#include "Views/Theme/EmptyState.hpp"

#include "Views/Theme/LoadingState.hpp"
#include "Views/Theme/RButton.hpp"

#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace quibo;

TEST(EmptyState, ShowsTheButtonOnlyWithBothTitleAndAction) {
    int runs = 0;
    EmptyState both("text.append", "No prompt yet", "Write a request and choose Optimize.", "Open editor", [&] { ++runs; });
    EmptyState titleOnly("text.append", "No prompt yet", std::nullopt, "Open editor");
    EmptyState actionOnly("text.append", "No prompt yet", std::nullopt, std::nullopt, [&] { ++runs; });
    EXPECT_EQ(titleOnly.actionButton(), nullptr);
    EXPECT_EQ(actionOnly.actionButton(), nullptr);
    ASSERT_NE(both.actionButton(), nullptr);
    EXPECT_EQ(both.actionButton()->kind(), ButtonKind::secondary);
    EXPECT_EQ(both.actionButton()->title(), "Open editor");
    both.resize(400, 300);
    quibo::testing::render(both);
    quibo::testing::click(both.actionButton());
    EXPECT_EQ(runs, 1);
    // 8 between the items, 4 more above the button.
    EXPECT_EQ(both.actionButton()->geometry().top() - both.detailLabel()->geometry().bottom() - 1, 12);
}

TEST(EmptyState, WrapsALongDetailWithin280CentredInTheSpaceGiven) {
    EmptyState state("note.text", "No notes yet",
                     "Notes belong to a workspace. Add one to keep decisions, conventions and context that "
                     "every request should know about.");
    state.resize(600, 400);
    const QImage image = quibo::testing::render(state);
    QLabel* detail = state.detailLabel();
    EXPECT_EQ(detail->width(), 280);  // the whole width it may take, not the label's own narrower guess
    EXPECT_GT(detail->height(), 2 * detail->fontMetrics().height());  // it wraps
    EXPECT_TRUE(detail->alignment() & Qt::AlignHCenter);
    const QRect ink = quibo::testing::inkBounds(image, 200);
    EXPECT_NEAR(ink.center().x(), 300, 3);
    EXPECT_NEAR(ink.center().y(), 200, 12);
    EXPECT_FALSE(state.titleLabel()->alignment() & Qt::AlignHCenter);  // a wrapped title keeps its lines left
}

TEST(LoadingState, IsOneElementNamedByItsLabelCentredInItsSpace) {
    LoadingState loading("Loading history…");
    loading.resize(300, 200);
    const QRect ink = quibo::testing::inkBounds(quibo::testing::render(loading), 200);
    EXPECT_NEAR(ink.center().x(), 150, 3);
    EXPECT_NEAR(ink.center().y(), 100, 3);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&loading)->text(QAccessible::Name), "Loading history…");
}
