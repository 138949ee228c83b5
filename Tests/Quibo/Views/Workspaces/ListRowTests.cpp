#include "Views/Workspaces/ListRow.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QVBoxLayout>

using namespace quibo;
using namespace quibo::testing;

namespace {

struct Fixture {
    QWidget list;
    ListRow* row;
    int clicks = 0;

    explicit Fixture(bool selected) {
        auto* layout = new QVBoxLayout(&list);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* word = new QLabel("Word");
        row = new ListRow(selected, [this] { ++clicks; }, word, &list);
        layout->addWidget(row);
        layout->addStretch(1);
        list.resize(300, 80);
        list.show();
        render(list);
    }
};

}  // namespace

TEST(ListRow, SpansTheListAndTakesClicksOnItsEmptyPart) {
    Fixture f(false);
    EXPECT_EQ(f.row->width(), 300);
    EXPECT_EQ(f.row->content()->x(), ListRow::horizontalPadding);
    EXPECT_EQ(f.row->content()->y(), ListRow::verticalPadding);
    // Far right of the short word, on nothing but the row.
    const QPointF right(f.row->width() - 20, f.row->height() / 2.0);
    mouse(f.row, QEvent::MouseButtonPress, right);
    mouse(f.row, QEvent::MouseButtonRelease, right);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_FALSE(f.row->isSelected());  // the list decides
    // A click on the content goes through it to the row.
    mouse(f.row->content(), QEvent::MouseButtonPress);
    mouse(f.row->content(), QEvent::MouseButtonRelease);
    EXPECT_EQ(f.clicks, 2);
}

TEST(ListRow, FillsForSelectionAndPointerWithTheSelectionWinning) {
    struct Case { bool selected; bool hovering; QColor fill; };
    const Case cases[] = {
        {false, false, Theme::clear},
        {false, true, Theme::surface},
        {true, false, Theme::hover},
        {true, true, Theme::hover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " hovering " << c.hovering);
        EXPECT_EQ(ListRow::fillColor(c.selected, c.hovering), c.fill);
    }

    Theme::setReduceMotionOverride(true);
    Fixture selected(true);
    hover(selected.row);
    EXPECT_EQ(greyOnWhite(render(*selected.row), 150, 5), 239);
    unhover(selected.row);
    EXPECT_EQ(greyOnWhite(render(*selected.row), 150, 5), 239);

    Fixture plain(false);
    EXPECT_EQ(greyOnWhite(render(*plain.row), 150, 5), 255);
    hover(plain.row);  // at once under Reduce Motion
    EXPECT_EQ(plain.row->shownFill(), Theme::surface);
    EXPECT_EQ(greyOnWhite(render(*plain.row), 150, 5), 247);
    Theme::setReduceMotionOverride(false);
}

TEST(ListRow, HoverEasesInAndOutWithoutReduceMotion) {
    Theme::setReduceMotionOverride(false);
    Fixture f(false);
    hover(f.row);
    EXPECT_NE(f.row->shownFill(), Theme::surface);  // on its way
    ASSERT_TRUE(waitUntil([&] { return f.row->shownFill() == Theme::surface; }));
    unhover(f.row);
    ASSERT_TRUE(waitUntil([&] { return f.row->shownFill() == Theme::clear; }));
    Theme::setReduceMotionOverride(std::nullopt);
}

TEST(ListRow, OnlyTheSelectedRowIsReportedSelected) {
    Fixture f(false);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.row);
    ASSERT_NE(access, nullptr);
    EXPECT_FALSE(access->state().selected);
    f.row->setSelected(true);
    EXPECT_TRUE(access->state().selected);
    EXPECT_EQ(access->role(), QAccessible::Button);
}

