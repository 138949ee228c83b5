#include "App/PanelController.hpp"

#include "AppModelTesting.hpp"

#include <gtest/gtest.h>

namespace quibo {
namespace {

using PanelSizes = testing::AppModelTest;

TEST_F(PanelSizes, ExpandedSurfaceFollowsTheRouteTheComposerAndTheNotch) {
    AppModel& model = makeModel();
    const auto none = PanelController::Geometry::fallback();
    const PanelController::Geometry notch{true, 200, 32};

    EXPECT_EQ(PanelController::panelSize(model, none), QSizeF(640, 300));
    EXPECT_EQ(PanelController::panelSize(model, notch), QSizeF(640, 332));
    model.setInput(" \n");
    EXPECT_EQ(PanelController::panelSize(model, none), QSizeF(640, 300)) << "blank text counts as empty";
    model.setInput("Add a login page");
    EXPECT_EQ(PanelController::panelSize(model, none), QSizeF(640, 380));
    model.setClarification(AppModel::ClarificationState{"Add a login page", {}, {}});
    EXPECT_EQ(PanelController::panelSize(model, none), QSizeF(640, 400));
    model.setRoute(AppModel::Route::history);
    EXPECT_EQ(PanelController::panelSize(model, none), QSizeF(640, 520));
    EXPECT_EQ(PanelController::panelSize(model, notch), QSizeF(640, 552));
}

TEST_F(PanelSizes, CompactSurfaceWrapsTheNotchOrHangsBelowTheBar) {
    AppModel& model = makeModel();
    EXPECT_EQ(PanelController::compactSize(model, PanelController::Geometry::fallback()), QSizeF(170, 30));
    EXPECT_EQ(PanelController::compactSize(model, {true, 200, 32}), QSizeF(296, 32));
    EXPECT_EQ(PanelController::compactSize(model, {true, 181, 37}), QSizeF(278, 37)) << "rounded up to an even width";
}

}  // namespace
}  // namespace quibo
