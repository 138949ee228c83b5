/*
 * Checks the collapsed pill on two levels. Plain tests put tables of values through its static
 * functions, which choose the status and cut the level history. The fixture tests build the widget
 * on a model, change the model, and then read the pill back through its getters or as pixels of a
 * render on black. Tests that compare two renders or bar heights directly after a change first set
 * the Reduce Motion override, because motion would decide what they see.
 */
#include "Views/Notch/CollapsedPill.hpp"

#include "AppModelTesting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/Waveform.hpp"

#include "EventLoopWaiting.hpp"

#include <QApplication>

using namespace quibo;
using Voice = VoiceController::State;

namespace {

class CollapsedPillTest : public quibo::testing::AppModelTest {
protected:
    // The pill was built on the base fixture's model, so it goes before the base class tears down.
    // The override is static state of Theme and would otherwise carry over into the next test.
    void TearDown() override {
        pill.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    // Makes the model as well, so a test may use `model` only after this call. The reference is
    // good until the next makePill() or TearDown().
    CollapsedPill& makePill(PanelController::Geometry geometry, QSize size) {
        pill = std::make_unique<CollapsedPill>(makeModel(), geometry);
        pill->resize(size);
        return *pill;
    }

    static lumeno::Workspace workspace(std::string name) {
        lumeno::Workspace w;
        w.name = std::move(name);
        return w;
    }

    std::unique_ptr<CollapsedPill> pill;
};

// The pill as it shows on the black surface.
QImage onBlack(CollapsedPill& pill) {
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background, so
    // pixels the pill does not paint stay black and can be tested as such.
    pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(CollapsedPillStatus, DictationFirstThenWorkThenTheWorkspace) {
    struct Case {
        const char* name;
        Voice voice;
        bool workspace, analysing, optimizing;
        CollapsedPill::Status status;
    };
    // The rows set flags that compete. Recording wins with all three flags true, and a missing
    // workspace gives the idle ring even while analysing and optimizing are both true.
    const Case cases[] = {
        {"recording shows the levels", Voice::recording(), true, true, true, {true, StatusKind::ready}},
        {"transcribing spins", Voice::transcribing(), false, false, false, {false, StatusKind::busy}},
        {"no workspace rings", Voice::idle(), false, true, true, {false, StatusKind::idle}},
        {"an analysis spins", Voice::idle(), true, true, false, {false, StatusKind::busy}},
        {"an optimization spins", Voice::idle(), true, false, true, {false, StatusKind::busy}},
        {"ready", Voice::idle(), true, false, false, {false, StatusKind::ready}},
        {"a failed dictation shows the ordinary status", Voice::failed("No microphone"), true, false, false,
         {false, StatusKind::ready}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CollapsedPill::status(c.voice, c.workspace, c.analysing, c.optimizing), c.status);
    }
}

TEST(CollapsedPillStatus, TheBarsShowTheFourteenNewestLevels) {
    // Twice as many levels as bars, each with its own value: the newest fourteen are indices 14 to
    // 27, so the front is 14/28 = 0.5 and the back 27/28.
    std::vector<float> levels(28);
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = float(i) / 28;
    const auto recent = CollapsedPill::recentLevels(levels);
    ASSERT_EQ(recent.size(), 14u);
    EXPECT_EQ(recent.front(), levels[14]);
    EXPECT_EQ(recent.back(), levels[27]);
    // Fewer than fourteen levels come back as they are, without padding.
    EXPECT_EQ(CollapsedPill::recentLevels({0.5f, 0.25f}), (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(CollapsedPillTest, WithoutANotchOrWorkspaceItReadsQuiboWithAnIdleRing) {
    auto& view = makePill(PanelController::Geometry::fallback(), {170, 30});
    EXPECT_EQ(view.toolTip(), "Quibo");
    EXPECT_EQ(view.shownName(), "Quibo");
    EXPECT_EQ(view.shownStatus(), (CollapsedPill::Status{false, StatusKind::idle}));

    // The pill must follow the model within the call: no event loop turn lies between the change
    // and the checks.
    model->setCurrent(workspace("shop"));
    EXPECT_EQ(view.toolTip(), QString::fromUtf8("Quibo — shop"));
    EXPECT_EQ(view.shownName(), "shop");
    EXPECT_EQ(view.shownStatus(), (CollapsedPill::Status{false, StatusKind::ready}));
    model->setAnalysis(AppModel::AnalysisState::running());
    EXPECT_EQ(view.shownStatus(), (CollapsedPill::Status{false, StatusKind::busy}));
}

TEST_F(CollapsedPillTest, ALongNameStaysOnOneLineAndLeavesTheStatusInPlace) {
    auto& view = makePill(PanelController::Geometry::fallback(), {170, 30});
    model->setCurrent(workspace("a-workspace-with-a-name-far-too-long-for-the-pill"));
    const QImage image = onBlack(view);
    // The name's ink stays within one line in the middle of the pill and stops before the light.
    const QRect ink = [&] {
        QRect bounds;
        // Columns 30 to 139 leave out the mark on the left and the light on the right, so the
        // bounds hold the name alone.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 30; x < 140; ++x)
                if (qGray(image.pixel(x, y)) > 60) bounds |= QRect(x, y, 1, 1);
        return bounds;
    }();
    // The lower bound on the width matters: with no name drawn the bounds would be empty and the
    // height check below would pass.
    EXPECT_GT(ink.width(), 60);
    EXPECT_LT(ink.height(), 16);
    // The ring of the status light sits 14 points from the right edge.
    int ringRight = -1;
    // Walks inwards from the right edge along the middle row and stops at the first lit pixel.
    // Without a light ringRight stays -1 and misses the expected 155.
    for (int x = image.width() - 1; x > 130 && ringRight < 0; --x)
        if (qGray(image.pixel(x, 15)) > 40) ringRight = x;
    EXPECT_NEAR(ringRight, 170 - 14 - 1, 1);
}

TEST_F(CollapsedPillTest, UnderANotchTheGapKeepsClearOfTheHousing) {
    auto& view = makePill({true, 180, 32}, {276, 32});
    EXPECT_TRUE(view.shownName().isEmpty());
    const QImage image = onBlack(view);
    // The 180 wide gap is centred in 276, which leaves 48 on either side: columns 48 to 227. The
    // assertion ends the test at the first lit pixel instead of reporting thousands.
    for (int x = 48; x < 228; ++x)
        for (int y = 0; y < 32; ++y) ASSERT_LT(qGray(image.pixel(x, y)), 10) << x << "," << y;
    // The mark at the left end and the light at the right end.
    EXPECT_GT(qGray(image.pixel(20, 16)), 100);
}

TEST_F(CollapsedPillTest, HoverBrightensAndGrowsTheMarkOnAGreyFill) {
    // Without motion the hover look is final at once, so the render can follow the hover with no
    // wait.
    Theme::setReduceMotionOverride(true);
    auto& view = makePill(PanelController::Geometry::fallback(), {170, 30});
    const QImage rest = onBlack(view);
    quibo::testing::hover(&view);
    EXPECT_TRUE(view.hovering());
    const QImage hovered = onBlack(view);
    // The fill: grey 20 at 90 % over black.
    EXPECT_EQ(qGray(hovered.pixel(100, 2)), 18);
    EXPECT_EQ(qGray(rest.pixel(100, 2)), 0);
    // The mark's ring: from grey 161 to white, and wider.
    auto brightest = [](const QImage& image) {
        int level = 0;
        for (int x = 10; x < 30; ++x) level = std::max(level, qGray(image.pixel(x, 15)));
        return level;
    };
    EXPECT_NEAR(brightest(rest), 161, 3);
    EXPECT_GT(brightest(hovered), 240);
    // Distance between the first and last lit column of the middle row. A row without ink gives 0
    // - 100 = -100, so a vanished mark cannot count as a wider one.
    auto inkWidth = [](const QImage& image) {
        int left = 100, right = 0;
        for (int x = 0; x < 35; ++x)
            if (qGray(image.pixel(x, 15)) > 60) left = std::min(left, x), right = std::max(right, x);
        return right - left;
    };
    EXPECT_GT(inkWidth(hovered), inkWidth(rest));
    quibo::testing::unhover(&view);
    EXPECT_EQ(qGray(onBlack(view).pixel(100, 2)), 0);
}

// The meter's 0.08 s glide is its own, but under Reduce Motion nothing of the pill moves: its
// bars jump to each new level set.
TEST_F(CollapsedPillTest, UnderReduceMotionTheLevelBarsJumpToTheirLevels) {
    auto& view = makePill(PanelController::Geometry::fallback(), {170, 30});
    Waveform* bars = view.levelBars();
    ASSERT_NE(bars, nullptr);
    const std::vector<float> quiet(14, 0.1f), loud(14, 0.9f);
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "Reduce Motion" : "motion");
        Theme::setReduceMotionOverride(reduce);
        bars->setLevels(quiet);
        // The bars must rest at the quiet height first. In the second pass they come down from the
        // loud levels with motion on, which takes time.
        quibo::testing::waitUntil([&] { return bars->shownHeights().front() == Waveform::barHeight(0.1f); });
        bars->setLevels(loud);
        // Read before any event runs: the first bar is at the loud height already under Reduce
        // Motion, and not yet there with motion.
        EXPECT_EQ(bars->shownHeights().front() == Waveform::barHeight(0.9f), reduce);
    }
}
