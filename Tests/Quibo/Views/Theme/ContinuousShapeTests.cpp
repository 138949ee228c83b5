#include "Views/Theme/ContinuousShape.hpp"

#include <gtest/gtest.h>

using namespace quibo;

TEST(ContinuousShape, CornersEaseIntoTheEdgesFartherThanACircularArc) {
    // Large, so the difference is measurable: a circular corner of radius 100 leaves the top
    // edge 100 from the corner, a continuous one about 153 from it.
    const QRectF rect(0, 0, 400, 400);
    QPainterPath circular;
    circular.addRoundedRect(rect, 100, 100);
    const QPainterPath continuous = Theme::continuousRect(rect, 100);
    const QPointF nearTheEdge(400 - 120, 0.3);
    EXPECT_TRUE(circular.contains(nearTheEdge));
    EXPECT_FALSE(continuous.contains(nearTheEdge));
    // Both keep the straight part of the edge and cut the corner itself.
    EXPECT_TRUE(continuous.contains(QPointF(200, 0.3)));
    EXPECT_FALSE(continuous.contains(QPointF(10, 10)));
    EXPECT_TRUE(continuous.contains(QPointF(40, 40)));
    EXPECT_EQ(continuous.boundingRect(), rect);
}

TEST(ContinuousShape, RadiusIsClampedAndSmallShapesFallBackToArcs) {
    const QRectF square(0, 0, 20, 20);
    // Radius 0: square corners.
    EXPECT_TRUE(Theme::continuousRect(square, 0).contains(QPointF(0.2, 0.2)));
    // A radius larger than half the side is half the side: a circle.
    const QPainterPath clamped = Theme::continuousRect(square, 50);
    EXPECT_EQ(clamped.boundingRect(), square);
    EXPECT_FALSE(clamped.contains(QPointF(2, 2)));
    EXPECT_TRUE(clamped.contains(QPointF(10, 0.5)));
    // A capsule is rounded by half its height.
    const QPainterPath pill = Theme::capsule(QRectF(0, 0, 40, 10));
    EXPECT_FALSE(pill.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(pill.contains(QPointF(5, 5)));
    EXPECT_TRUE(pill.contains(QPointF(20, 0.5)));
    EXPECT_TRUE(Theme::continuousRect(QRectF(), 8).isEmpty());
}
