#include "Views/Notch/NotchRootView.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"
#include "Views/Notch/CollapsedPill.hpp"
#include "Views/Notch/ExpandedPanelView.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>

#include <cmath>
#include <cstdlib>

using namespace quibo;
using quibo::testing::alphaAt;
using quibo::testing::greyOnWhite;

namespace {

// The animation clock, moved by hand: every animation of the process reads its time from here
// once installed, so a morph can be sampled at exact times.
class ManualAnimationDriver : public QAnimationDriver {
public:
    // Installs the clock before the test makes its view, once no animation of the process
    // runs. Qt stops its animation timers on later turns of the event loop after the last
    // animation ends and starts a fresh timeline with the next one; a clock installed before
    // that stop, or after the view started an animation of its own (the dictation waveform's
    // levels), would time the test's animations from the old timeline's last tick plus the
    // real time since, so the samples of a test that follows another animating test fall late.
    void takeOver() {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        install();
        EXPECT_FALSE(isRunning()) << "an animation of an earlier test is still running";
    }
    // The animations started since the last call begin their time now (Qt starts them from
    // the event loop).
    void begin() {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    }
    // Moves the clock to `milliseconds` after begin().
    void advanceTo(qint64 milliseconds) {
        now_ = milliseconds;
        advance();
    }
    // Like Qt's own driver: the time since the driver was started.
    qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

const PanelController::Geometry snapshotNotch{true, 180, 32};

class NotchRootViewTest : public quibo::testing::AppModelTest {
protected:
    void TearDown() override {
        root.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    NotchRootView& makeRoot(PanelController::Geometry geometry, QSize window = {720, 600}) {
        geometry_ = geometry;
        root = std::make_unique<NotchRootView>(makeModel(), [this] { return geometry_; });
        root->resize(window);
        return *root;
    }

    // Renders written for a person to look at when QUIBO_RENDER_DIR names a folder.
    static void keep(const QImage& image, const char* name) {
        if (const char* folder = std::getenv("QUIBO_RENDER_DIR"))
            image.save(QString::fromUtf8(folder) + "/" + name + ".png");
    }

    PanelController::Geometry geometry_;
    std::unique_ptr<NotchRootView> root;
};

}  // namespace

TEST_F(NotchRootViewTest, CollapsedSurfaceIsABlackPillInATransparentWindow) {
    struct Case {
        const char* name;
        PanelController::Geometry geometry;
        QSize size;
    };
    const Case cases[] = {
        {"notch", snapshotNotch, {276, 32}},
        {"no-notch", PanelController::Geometry::fallback(), {170, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& view = makeRoot(c.geometry, c.size);
        EXPECT_EQ(view.sizeHint(), c.size);
        const auto shown = view.shown();
        EXPECT_EQ(QSizeF(shown.surface.width, shown.surface.height), QSizeF(c.size));
        const QImage image = quibo::testing::render(view);
        EXPECT_EQ(view.pill()->geometry(), QRect(QPoint(0, 0), c.size));
        keep(image, c.name == std::string("notch") ? "pill-notch" : "pill-no-notch");
        const QColor centre = image.pixelColor(c.size.width() / 2, c.size.height() / 2);
        EXPECT_EQ(centre.alpha(), 255);
        EXPECT_LE(std::max({centre.red(), centre.green(), centre.blue()}), 20);  // black, or the mark's grey
        EXPECT_EQ(image.pixelColor(c.size.width() / 2, c.size.height() - 2), QColor(0, 0, 0));
        // The bottom corners are rounded away in both geometries.
        EXPECT_EQ(alphaAt(image, 0, c.size.height() - 1), 0);
        EXPECT_EQ(alphaAt(image, c.size.width() - 1, c.size.height() - 1), 0);
        // The mark at the left end in full: its ring in grey 161.
        int mark = 0;
        for (int x = 14; x < 28; ++x) mark = std::max(mark, qGray(image.pixel(x, c.size.height() / 2)));
        EXPECT_NEAR(mark, 161, 3);
        const int top = alphaAt(image, 0, 0);
        if (c.geometry.hasNotch) EXPECT_EQ(top, 255);  // joins the screen's edge
        else EXPECT_EQ(top, 0);
        root.reset();
        model.reset();
    }
}

TEST_F(NotchRootViewTest, ExpandedSurfaceIsTheWhitePanelCentredAtTheTop) {
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(snapshotNotch, {720, 380});
    model->setExpanded(true);
    EXPECT_EQ(view.sizeHint(), QSize(720, 372));
    const auto shown = view.shown();
    EXPECT_EQ(QSizeF(shown.surface.width, shown.surface.height), QSizeF(640, 332));  // empty composer
    EXPECT_EQ(view.panel()->geometry(), QRect(40, 0, 640, 332));
    EXPECT_EQ(view.panel()->contentsMargins().top(), 32);  // the page starts below the housing
    EXPECT_EQ(shown.surface.topRadius, 0);
    EXPECT_EQ(shown.surface.bottomRadius, 22);

    const QImage image = quibo::testing::render(view);
    keep(image, "panel-notch");
    EXPECT_EQ(image.pixelColor(360, 200), QColor(255, 255, 255));
    EXPECT_EQ(alphaAt(image, 2, 100), 0);  // the rest of the window stays clear
    EXPECT_EQ(alphaAt(image, 40, 0), 255);  // square top corner
    // The shadow shows under the panel, soft and faint.
    const int below = alphaAt(image, 360, 340);
    EXPECT_GT(below, 0);
    EXPECT_LT(below, 60);
    // A hairline border in the border grey along the side, centred on the outline.
    const int edge = std::min(greyOnWhite(image, 39, 150), greyOnWhite(image, 40, 150));
    EXPECT_GT(edge, 200);
    EXPECT_LT(edge, 250);
}

// The morph, sampled on a clock the test moves: each value follows its own curve from the
// moment the state changes.
TEST_F(NotchRootViewTest, OpeningFollowsTheOpeningSpringAndTheCurves) {
    namespace Motion = Theme::Motion;
    Theme::setReduceMotionOverride(false);
    ManualAnimationDriver clock;
    clock.takeOver();
    auto& view = makeRoot(PanelController::Geometry::fallback());
    const QSizeF pill(170, 30), panel(640, 300);

    model->setExpanded(true);
    clock.begin();
    for (int ms : {50, 100, 200, 300}) {
        SCOPED_TRACE(ms);
        clock.advanceTo(ms);
        const double t = ms / 1000.0;
        const auto shown = view.shown();
        const double spring = Motion::surfaceOpen.progress(t);
        EXPECT_NEAR(shown.surface.width, pill.width() + (panel.width() - pill.width()) * spring, 0.5);
        EXPECT_NEAR(shown.surface.height, pill.height() + (panel.height() - pill.height()) * spring, 0.5);
        EXPECT_NEAR(shown.surface.bottomRadius, 15 + 7 * spring, 0.05);
        EXPECT_NEAR(shown.shadowOpacity, 0.16 * Motion::surfaceColorToPanel.progress(t), 0.002);
        EXPECT_NEAR(shown.pillOpacity, 1 - Motion::compactContentOut.progress(t), 0.01);
        EXPECT_NEAR(shown.panelOpacity, Motion::panelContentIn.progress(t), 0.01);
    }
    clock.advanceTo(1000 * int(std::ceil(Motion::surfaceOpen.settlingDuration() + 1)));
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.shown().surface, (NotchSurfaceShape{640, 300, 22, 22}));
    EXPECT_EQ(view.shown().fill, Theme::background);
    EXPECT_EQ(view.shown().panelOpacity, 1);
    clock.uninstall();
}

TEST_F(NotchRootViewTest, ClosingFollowsTheClosingSpringAndTheCurves) {
    namespace Motion = Theme::Motion;
    ManualAnimationDriver clock;
    clock.takeOver();
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(PanelController::Geometry::fallback());
    model->setExpanded(true);
    const QSizeF pill(170, 30), panel(640, 300);

    Theme::setReduceMotionOverride(false);
    model->setExpanded(false);
    clock.begin();
    for (int ms : {50, 100, 200, 300}) {
        SCOPED_TRACE(ms);
        clock.advanceTo(ms);
        const double t = ms / 1000.0;
        const auto shown = view.shown();
        const double spring = Motion::surfaceClose.progress(t);
        EXPECT_NEAR(shown.surface.width, panel.width() + (pill.width() - panel.width()) * spring, 0.5);
        EXPECT_NEAR(shown.surface.topRadius, 22 - 7 * spring, 0.05);
        EXPECT_NEAR(shown.shadowOpacity, 0.16 * (1 - Motion::surfaceColorToNotch.progress(t)), 0.002);
        EXPECT_NEAR(shown.pillOpacity, Motion::compactContentIn.progress(t), 0.01);
        EXPECT_NEAR(shown.panelOpacity, 1 - Motion::panelContentOut.progress(t), 0.01);
    }
    clock.advanceTo(2000);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.shown().fill, Theme::notch);
    EXPECT_EQ(view.shown().pillOpacity, 1);
    clock.uninstall();
}

TEST_F(NotchRootViewTest, ReduceMotionMakesEveryValueFinalAtOnce) {
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(snapshotNotch);
    model->setExpanded(true);
    EXPECT_FALSE(view.isAnimating());
    auto shown = view.shown();
    EXPECT_EQ(shown.surface, (NotchSurfaceShape{640, 332, 0, 22}));
    EXPECT_EQ(shown.fill, Theme::background);
    EXPECT_EQ(shown.shadowOpacity, NotchRootView::shadowOpacity);
    EXPECT_EQ(shown.border, Theme::border);
    EXPECT_EQ(shown.pillOpacity, 0);
    EXPECT_EQ(shown.panelOpacity, 1);

    model->setExpanded(false);
    EXPECT_FALSE(view.isAnimating());
    shown = view.shown();
    EXPECT_EQ(shown.surface, (NotchSurfaceShape{276, 32, 0, 12}));
    EXPECT_EQ(shown.fill, Theme::notch);
    EXPECT_EQ(shown.shadowOpacity, 0);
    EXPECT_EQ(shown.border.alpha(), 0);
    EXPECT_EQ(shown.pillOpacity, 1);
    EXPECT_EQ(shown.panelOpacity, 0);
}

TEST_F(NotchRootViewTest, OnlyTheShownContentTakesThePointerAndIsExposed) {
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(PanelController::Geometry::fallback());
    view.show();
    auto invisible = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->state().invisible; };

    EXPECT_FALSE(view.pill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(invisible(view.pill()));
    EXPECT_TRUE(invisible(view.panel()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.pill())->text(QAccessible::Name), "Open Quibo");

    model->setExpanded(true);
    EXPECT_TRUE(view.pill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(view.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(invisible(view.pill()));
    EXPECT_FALSE(invisible(view.panel()));
    EXPECT_TRUE(view.panel()->isEnabled());

    // A collapse leaves the panel enabled until the shell reports the surface settled.
    model->setExpanded(false);
    EXPECT_TRUE(view.panel()->isEnabled());
    EXPECT_TRUE(view.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    model->setPanelContentEnabled(false);
    EXPECT_FALSE(view.panel()->isEnabled());
}

TEST_F(NotchRootViewTest, RouteChangeResizesTheSurfaceOnTheOpeningSpring) {
    ManualAnimationDriver clock;
    clock.takeOver();
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(PanelController::Geometry::fallback());
    model->setExpanded(true);

    Theme::setReduceMotionOverride(false);
    model->setRoute(AppModel::Route::history);
    clock.begin();
    clock.advanceTo(100);
    const double spring = Theme::Motion::surfaceOpen.progress(0.1);
    const auto shown = view.shown();
    EXPECT_NEAR(shown.surface.height, 300 + 220 * spring, 0.5);
    EXPECT_NEAR(shown.panelFrame.height(), 300 + 220 * spring, 0.5);
    EXPECT_EQ(shown.fill, Theme::background);  // nothing else moves
    EXPECT_EQ(shown.panelOpacity, 1);
    clock.advanceTo(5000);
    EXPECT_EQ(view.panel()->height(), 520);
    clock.uninstall();
}

TEST_F(NotchRootViewTest, AClickOnThePillExpands) {
    auto& view = makeRoot(snapshotNotch, {276, 32});
    // In the gap over the camera housing, away from the mark and the status light.
    quibo::testing::mouse(view.pill(), QEvent::MouseButtonPress, {138, 16});
    quibo::testing::mouse(view.pill(), QEvent::MouseButtonRelease, {138, 16});
    EXPECT_EQ(expansions, 1);
}

// Opening puts the keyboard focus into the panel, so Escape reaches it at once: also on a later
// opening, where the panel's content was disabled when the last closing settled and is enabled
// again just after the model opens (the window's layout does it), and before any event runs.
TEST_F(NotchRootViewTest, EscapeRightAfterEveryOpeningAsksToCollapse) {
    Theme::setReduceMotionOverride(true);
    auto& view = makeRoot(PanelController::Geometry::fallback());
    int collapses = 0;
    model->setOnCollapse([&] { ++collapses; });
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return view.isActiveWindow(); }));

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // As the panel's window opens it: the model first, then the content.
        model->setExpanded(true);
        model->setPanelContentEnabled(true);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && (focus == view.panel() || view.panel()->isAncestorOf(focus))) << "no keyboard in the panel";
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(focus, &escape);
        EXPECT_EQ(collapses, opening);
        // And closes it, as the window does once its closing has settled.
        model->setExpanded(false);
        if (focus) focus->clearFocus();
        model->setPanelContentEnabled(false);
    }
}
