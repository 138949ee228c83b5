#include "Views/Notch/NotchSurfaceShape.hpp"

#include "RenderTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quibo;

namespace {

const PanelController::Geometry notch{true, 180, 32};
const PanelController::Geometry noNotch = PanelController::Geometry::fallback();

}  // namespace

TEST(NotchSurfaceShapeTest, CornersFollowTheStateAndTheCameraHousing) {
    struct Case {
        const char* name;
        PanelController::Geometry geometry;
        bool expanded;
        double top, bottom;
    };
    const Case cases[] = {
        {"collapsed under a notch", notch, false, 0, 12},
        {"expanded under a notch", notch, true, 0, 22},
        {"collapsed without a notch", noNotch, false, 15, 15},
        {"expanded without a notch", noNotch, true, 22, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = NotchSurfaceShape::of(QSizeF(276, 32), c.geometry, c.expanded);
        EXPECT_EQ(shape, (NotchSurfaceShape{276, 32, c.top, c.bottom}));
    }
}

TEST(NotchSurfaceShapeTest, HangsFromTheTopCentredInWhateverItIsOffered) {
    const QRectF offered(0, 0, 400, 100);
    const NotchSurfaceShape shape{170, 30, 15, 15};
    EXPECT_EQ(shape.frame(offered), QRectF(115, 0, 170, 30));
    const QRectF bounds = shape.path(offered).boundingRect();
    EXPECT_NEAR(bounds.left(), 115, 0.01);
    EXPECT_NEAR(bounds.right(), 285, 0.01);
    EXPECT_NEAR(bounds.top(), 0, 0.01);
    EXPECT_NEAR(bounds.bottom(), 30, 0.01);
}

// A spring that overshoots below zero, or a width that is not a number, must not throw the
// outline off the middle: it is centred by the width it is drawn at.
TEST(NotchSurfaceShapeTest, BadValuesDrawAsZeroAndStayCentred) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QRectF offered(0, 0, 400, 100);
    struct Case {
        const char* name;
        NotchSurfaceShape shape;
        QRectF frame;
    };
    const Case cases[] = {
        {"negative width", {-40, 30, 15, 15}, QRectF(200, 0, 0, 30)},
        {"width not a number", {nan, 30, 15, 15}, QRectF(200, 0, 0, 30)},
        {"negative height", {100, -5, 15, 15}, QRectF(150, 0, 100, 0)},
        {"height not a number", {100, nan, 15, 15}, QRectF(150, 0, 100, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape.frame(offered), c.frame);
        const QRectF bounds = c.shape.path(offered).boundingRect();
        EXPECT_TRUE(std::isfinite(bounds.left()) && std::isfinite(bounds.width()));
        EXPECT_NEAR(bounds.center().x(), 200, 0.01);
    }

    // Radii below zero or not a number give square corners, not a broken outline.
    for (double radius : {-8.0, nan}) {
        const NotchSurfaceShape square{100, 40, radius, radius};
        const QImage image = quibo::testing::paint(400, 100, [&](QPainter& painter) {
            painter.fillPath(square.path(offered), Qt::black);
        });
        EXPECT_EQ(quibo::testing::alphaAt(image, 150, 0), 255) << radius;
        EXPECT_EQ(quibo::testing::alphaAt(image, 249, 39), 255) << radius;
        EXPECT_EQ(quibo::testing::alphaAt(image, 250, 20), 0) << radius;
    }
}

TEST(NotchSurfaceShapeTest, TopAndBottomCornersAreRoundedApart) {
    const NotchSurfaceShape shape{640, 332, 0, 22};
    const QImage image = quibo::testing::paint(640, 340, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape.path(QRectF(0, 0, 640, 340)), Qt::black);
    });
    EXPECT_EQ(quibo::testing::alphaAt(image, 0, 0), 255);      // square top corners
    EXPECT_EQ(quibo::testing::alphaAt(image, 639, 0), 255);
    EXPECT_EQ(quibo::testing::alphaAt(image, 1, 330), 0);      // rounded bottom ones
    EXPECT_EQ(quibo::testing::alphaAt(image, 638, 330), 0);
    EXPECT_EQ(quibo::testing::alphaAt(image, 320, 331), 255);
}
