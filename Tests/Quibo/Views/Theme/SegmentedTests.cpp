#include "Views/Theme/Segmented.hpp"

#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::greyOnWhite;

namespace {

enum class Mode { automatic, basic, advanced };

class SegmentedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Theme::setReduceMotionOverride(true);
        control.setOptions<Mode>({Mode::automatic, Mode::basic, Mode::advanced}, [](const Mode& mode) {
            return mode == Mode::automatic ? QString("Auto") : mode == Mode::basic ? QString("Basic") : QString("Advanced");
        });
        control.resize(control.sizeHint());
    }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }

    // The card fill inside a segment, and the darkest ink of its label.
    int card(int index) {
        const QRect item = control.items()[index]->geometry();
        return greyOnWhite(quibo::testing::render(control), item.left() + 2, item.center().y());
    }
    int label(int index) {
        const QImage image = quibo::testing::render(control);
        const QRect item = control.items()[index]->geometry().adjusted(8, 4, -8, -4);
        int darkest = 255;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x) darkest = std::min(darkest, greyOnWhite(image, x, y));
        return darkest;
    }

    Segmented control;
};

}  // namespace

TEST_F(SegmentedTest, TheSelectedSegmentIsAWhiteOutlinedCardWithBlackText) {
    control.setSelection(Mode::basic);
    EXPECT_EQ(control.selectedIndex(), 1);
    const QImage image = quibo::testing::render(control);
    const QRect basic = control.items()[1]->geometry();
    EXPECT_EQ(greyOnWhite(image, basic.left(), basic.center().y()), 229);  // its outline
    EXPECT_EQ(card(1), 255);
    EXPECT_EQ(card(0), 247);  // the track shows through
    EXPECT_EQ(greyOnWhite(image, 0, image.height() / 2), 229);  // the track's outline
    EXPECT_NEAR(label(1), 0, 3);
    EXPECT_NEAR(label(0), 112, 3);
    EXPECT_TRUE(control.items()[1]->isChecked());  // read out as selected
    EXPECT_FALSE(control.items()[0]->isChecked());
    EXPECT_EQ(control.items()[1]->height(), 22);
    EXPECT_EQ(control.height(), 26);
}

TEST_F(SegmentedTest, ASelectionNotAmongTheOptionsSelectsNothing) {
    control.setSelectionValue(QVariant::fromValue(QString("elsewhere")));
    EXPECT_EQ(control.selectedIndex(), -1);
    EXPECT_FALSE(control.selection<Mode>().has_value() && control.selectedIndex() >= 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(card(i), 247);
        EXPECT_NEAR(label(i), 112, 3);
    }
    quibo::testing::hover(control.items()[2]);
    EXPECT_NEAR(label(2), 102, 3);
    EXPECT_EQ(control.hoveredIndex(), 2);
    quibo::testing::unhover(control.items()[2]);
    EXPECT_NEAR(label(2), 112, 3);
}

TEST_F(SegmentedTest, AClickOrAnArrowKeyWritesTheSelection) {
    control.setSelection(Mode::automatic);
    int changes = 0;
    QObject::connect(&control, &Segmented::selectionChanged, [&] { ++changes; });
    quibo::testing::click(control.items()[2]);
    EXPECT_EQ(control.selection<Mode>(), Mode::advanced);
    EXPECT_TRUE(control.items()[2]->isChecked());
    EXPECT_EQ(changes, 1);

    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&control, &left);
    EXPECT_EQ(control.selection<Mode>(), Mode::basic);
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&control, &home);
    EXPECT_EQ(control.selection<Mode>(), Mode::automatic);
    QApplication::sendEvent(&control, &home);  // already there: no change announced
    EXPECT_EQ(changes, 3);
}

TEST(Segmented, ASingleSelectedOptionFillsTheTrackInsideItsPadding) {
    Segmented control;
    control.setOptionValues({QString("Only")}, {"Only"});
    control.setSelectionValue(QString("Only"));
    quibo::testing::render(control);
    EXPECT_EQ(control.items()[0]->geometry(), control.rect().adjusted(2, 2, -2, -2));
}

// Keyed on the selection: a new selection eases the cards, a hover alone changes at once.
TEST(Segmented, SelectionEasesAndHoverDoesNot) {
    Theme::setReduceMotionOverride(false);
    Segmented control;
    control.setOptionValues({1, 2}, {"One", "Two"});
    control.setSelectionValue(1);
    control.resize(control.sizeHint());
    ASSERT_TRUE(quibo::testing::waitUntil([&] {
        const QRect one = control.items()[0]->geometry();
        return greyOnWhite(quibo::testing::render(control), one.left() + 2, one.center().y()) == 255;
    }));

    const QRect two = control.items()[1]->geometry();
    control.setSelectionValue(2);
    EXPECT_EQ(greyOnWhite(quibo::testing::render(control), two.left() + 2, two.center().y()), 247);  // still easing
    ASSERT_TRUE(quibo::testing::waitUntil(
        [&] { return greyOnWhite(quibo::testing::render(control), two.left() + 2, two.center().y()) == 255; }));

    const QImage before = quibo::testing::render(control);
    quibo::testing::hover(control.items()[0]);
    const QImage after = quibo::testing::render(control);
    EXPECT_NE(before, after);  // the hovered label changed at once
    Theme::setReduceMotionOverride(std::nullopt);
}
