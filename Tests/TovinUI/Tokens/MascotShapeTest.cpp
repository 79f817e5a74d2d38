#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>

#include "TovinUI/Mascot.h"

namespace tovin {
namespace {

std::vector<QPointF> endPoints(const QPainterPath& path) {
    std::vector<QPointF> points;
    // A curve is its first control point followed by two data elements, the last of which is
    // where it ends.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.type == QPainterPath::CurveToElement) {
            i += 2;
            points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
        } else {
            points.emplace_back(element.x, element.y);
        }
    }
    return points;
}

TEST(MascotShapeTest, TheDesignBoxIsDrawnAtTheDesignCoordinates) {
    const QPainterPath path = MascotShape::path(QRectF(66, 78, 344, 312));
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    const std::vector<QPointF> outline = endPoints(path);
    const std::vector<QPointF> expected{{66, 300},  {66, 175},  {92, 158},  {127, 180}, {127, 148},
                                        {153, 131}, {187, 154}, {187, 123}, {213, 106}, {247, 128},
                                        {247, 98},  {273, 81},  {345, 136}, {410, 250}, {290, 390},
                                        {190, 390}, {66, 285}};
    ASSERT_GE(outline.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(outline[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(outline[i].y(), expected[i].y(), 1e-9) << i;
    }
    // The eyes are two more closed figures, each within its rectangle.
    const QRectF body = path.boundingRect();
    EXPECT_NEAR(body.left(), 66, 1e-9);
    EXPECT_NEAR(body.right(), 410, 1e-9);
    EXPECT_NEAR(body.bottom(), 390, 1e-9);
    EXPECT_TRUE(path.contains(QPointF(150, 330)));
    EXPECT_FALSE(path.contains(QPointF(205, 262)));
    EXPECT_FALSE(path.contains(QPointF(308, 262)));
}

TEST(MascotShapeTest, FitsASquareWithoutDistortionCentredVertically) {
    const QPainterPath path = MascotShape::path(QRectF(0, 0, 28, 28));
    const double s = 28.0 / 344;
    const QPointF start = endPoints(path).front();
    EXPECT_NEAR(start.x(), 14 - 238 * s + 66 * s, 1e-9);
    EXPECT_NEAR(start.y(), 14 - 234 * s + 300 * s, 1e-9);
    EXPECT_NEAR(path.boundingRect().width(), 28, 1e-9);
    EXPECT_NEAR(path.boundingRect().bottom(), 14 + (390 - 234) * s, 1e-9);
}

TEST(WalkingMascotTest, PosesAlongTheCycle) {
    using Pose = WalkingMascot::Pose;
    struct Case {
        double t;
        Pose pose;
    };
    for (const Case& c : {
             Case{0, Pose{0, true, 0, 0.93, 1}},
             Case{4.5, Pose{1, true, 0, 1, 1}},
             Case{5.175, Pose{1, true, 0.45, 1.08, 1.12}},
             Case{5.55, Pose{1, false, 0, 1, 1}},
             Case{11.25, Pose{0, false, 0, 1, 1.05}},
             Case{11.7, Pose{0, false, 0, 1, 1 + 0.05 * std::sin(M_PI * 0.8)}},
             Case{11.71, Pose{0, true, 0, 1, 1 + 0.05 * std::sin(M_PI * 1.21 / 1.5)}},
             Case{12, Pose{0, true, 0, 0.93, 1}},
             Case{24, Pose{0, true, 0, 0.93, 1}},
         }) {
        const Pose pose = WalkingMascot::pose(c.t);
        EXPECT_NEAR(pose.position, c.pose.position, 1e-9) << c.t;
        EXPECT_EQ(pose.facesRight, c.pose.facesRight) << c.t;
        EXPECT_NEAR(pose.lift, c.pose.lift, 1e-9) << c.t;
        EXPECT_NEAR(pose.stretch, c.pose.stretch, 1e-9) << c.t;
        EXPECT_NEAR(pose.scale, c.pose.scale, 1e-9) << c.t;
    }
    // Mid-walk back the mascot is between the ends, facing left.
    const Pose back = WalkingMascot::pose(8.25);
    EXPECT_NEAR(back.position, 0.5, 1e-9);
    EXPECT_FALSE(back.facesRight);
}

}  // namespace
}  // namespace tovin
