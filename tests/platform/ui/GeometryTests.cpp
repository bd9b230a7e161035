/*
 * Checks rectangles and 2D and 3D transforms against values worked out by hand. The rectangle
 * tests fix how edges, negative sizes and the null rectangle behave. The transform tests fix the
 * order of composition, the direction of rotation and what inversion does. The 3D tests then hold
 * the same operations against their 2D counterparts and check that interpolation treats rotation,
 * scale and translation separately. Results that pass through trigonometric functions are compared
 * with a tolerance, plain sums exactly.
 */
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Rect, EdgesOfStandardizedRectangles) {
    struct Case {
        Rect r;
        double minX, midX, maxX, minY, midY, maxY;
    };
    // In the second case the negative size runs back from the origin: x covers 10 - 30 = -20 to
    // 10, and y 20 - 40 = -20 to 20. Callers may therefore read the edges without standardizing
    // the rectangle first.
    const Case cases[] = {
        {Rect(10, 20, 30, 40), 10, 25, 40, 20, 40, 60},
        {Rect(10, 20, -30, -40), -20, -5, 10, -20, 0, 20},
        {Rect(0, 0, 0, 0), 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.r));
        EXPECT_EQ(c.r.minX(), c.minX);
        EXPECT_EQ(c.r.midX(), c.midX);
        EXPECT_EQ(c.r.maxX(), c.maxX);
        EXPECT_EQ(c.r.minY(), c.minY);
        EXPECT_EQ(c.r.midY(), c.midY);
        EXPECT_EQ(c.r.maxY(), c.maxY);
    }
}

// The minimum edges belong to the rectangle and the maximum edges do not, so a point on the border
// of two adjoining rectangles lies in just one of them.
TEST(Rect, ContainsIsHalfOpen) {
    Rect r(0, 0, 10, 10);
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {{{0, 0}, true},   {{9.99, 9.99}, true}, {{10, 5}, false},
                          {{5, 10}, false}, {{-0.01, 5}, false},  {{5, 5}, true}};
    for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << toString(c.p);
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
}

TEST(Rect, IntersectionUnionAndInsets) {
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(20, 20, 5, 5);
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    // Touching edges meet in an empty rectangle, which does not count as intersecting.
    EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));
    // The union is the smallest rectangle around both, including the gap from 10 to 20 that
    // neither covers.
    EXPECT_EQ(a.unionWith(far), Rect(0, 0, 25, 25));
    // The null rectangle is neutral in a union, so it can serve as the start when many rectangles
    // are gathered up.
    EXPECT_EQ(Rect::null().unionWith(b), b);
    EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
    // Taking 6 from both sides of a width of 10 would leave -2; the result is null, not a
    // rectangle turned inside out.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    EXPECT_EQ(a.insetBy(-4, -4), Rect(-4, -4, 18, 18));
    // The edges are rounded outwards, not the size: 0.5 and 0.2 go down to 0, while the far edges
    // 1.6 and 2.1 go up to 2 and 3.
    EXPECT_EQ(Rect(0.5, 0.2, 1.1, 1.9).integral(), Rect(0, 0, 2, 3));
    // The third inset comes off the height, 50 - 8 = 42, and the fourth off the width, 100 - 7 =
    // 93.
    EXPECT_EQ(insetRect(Rect(0, 0, 100, 50), EdgeInsets{0, 0, 8, 7}), Rect(0, 0, 93, 42));
}

TEST(AffineTransform, RotationTurnsClockwiseOnScreen) {
    // With y pointing down, a positive quarter turn takes the x axis to the positive y axis.
    Point p = AffineTransform::makeRotation(kPi / 2).apply(Point{1, 0});
    EXPECT_TRUE(nearlyEqual(p, Point{0, 1}, 1e-12)) << toString(p);
}

TEST(AffineTransform, ConcatAppliesTheFirstTransformFirst) {
    AffineTransform scale = AffineTransform::makeScale(2, 2);
    AffineTransform move = AffineTransform::makeTranslation(10, 0);
    // Scaling first gives 1 * 2 + 10 = 12, moving first (1 + 10) * 2 = 22.
    EXPECT_EQ(scale.concat(move).apply(Point{1, 1}), (Point{12, 2}));
    EXPECT_EQ(move.concat(scale).apply(Point{1, 1}), (Point{22, 2}));
    // translated() puts the translation before the transform, as the platform does.
    EXPECT_EQ(scale.translated(10, 0).apply(Point{1, 1}), (Point{22, 2}));
}

TEST(AffineTransform, InverseUndoesAndSingularStaysPut) {
    AffineTransform t = AffineTransform::makeRotation(0.3).scaled(2, 3).translated(5, -7);
    Point p{13, -4};
    EXPECT_TRUE(nearlyEqual(t.inverted().apply(t.apply(p)), p, 1e-9));
    AffineTransform flat = AffineTransform::makeScale(0, 1);
    EXPECT_FALSE(flat.isInvertible());
    // A singular transform comes back unchanged from inverted(), so a caller who needs a true
    // inverse has to ask isInvertible() first.
    EXPECT_EQ(flat.inverted(), flat);
}

TEST(AffineTransform, RectangleMapsToItsBoundingBox) {
    Rect r = AffineTransform::makeRotation(kPi / 4).apply(Rect(-1, -1, 2, 2));
    // The corners lie the square root of 2 from the origin, and after an eighth of a turn they sit
    // on the axes.
    double half = std::sqrt(2.0);
    EXPECT_TRUE(nearlyEqual(r, Rect(-half, -half, 2 * half, 2 * half), 1e-9)) << toString(r);
}

TEST(Transform3D, AboutZMatchesTheAffineTransform) {
    Transform3D t = Transform3D::makeRotation(0.7, 0, 0, 1).scaled(1.5, 0.5, 1).translated(3, 4, 0);
    AffineTransform a = AffineTransform::makeRotation(0.7).scaled(1.5, 0.5).translated(3, 4);
    EXPECT_TRUE(t.isAffine());
    EXPECT_TRUE(nearlyEqual(t.affine(), a, 1e-12));
    Point p{2, -9};
    EXPECT_TRUE(nearlyEqual(t.apply(p), a.apply(p), 1e-12));
    EXPECT_TRUE(nearlyEqual(t.inverted().apply(t.apply(p)), p, 1e-9));
}

TEST(Transform3D, ComponentsAsKeyPathsReadThem) {
    Transform3D t = Transform3D::makeScale(0.6, 0.6, 1).rotated(-0.13962634, 0, 0, 1);
    EXPECT_NEAR(t.rotationZ(), -0.13962634, 1e-12);
    EXPECT_NEAR(t.scaleX(), 0.6, 1e-12);
    EXPECT_NEAR(t.scaleY(), 0.6, 1e-12);
    // The angle is replaced, not added to, and the scale of 0.6 survives.
    Transform3D r = t.withRotationZ(0.25);
    EXPECT_NEAR(r.rotationZ(), 0.25, 1e-12);
    EXPECT_NEAR(r.scaleX(), 0.6, 1e-12);
    EXPECT_EQ(Transform3D::zero().m11, 0);
}

TEST(Transform3D, InterpolationTurnsWithoutShrinking) {
    Transform3D base = Transform3D::makeScale(2, 2, 1);
    Transform3D from = base.rotated(0.1, 0, 0, 1), to = base.rotated(-0.1, 0, 0, 1);
    // Halfway between 0.1 and -0.1 the angle is 0. Averaging the matrices element by element would
    // give a scale of 2 * cos(0.1), about 1.99, and the picture would shrink in mid-turn.
    Transform3D mid = Transform3D::interpolate(from, to, 0.5);
    EXPECT_TRUE(nearlyEqual(mid, base, 1e-12)) << toString(mid);
    Transform3D quarter = Transform3D::interpolate(from, to, 0.25);
    // A quarter of the way from 0.1 to -0.1: 0.1 - 0.25 * 0.2 = 0.05.
    EXPECT_NEAR(quarter.rotationZ(), 0.05, 1e-12);
    EXPECT_NEAR(quarter.scaleX(), 2, 1e-12);
    // Across the half turn it goes the short way round.
    Transform3D a = Transform3D::makeRotation(3.0, 0, 0, 1), b = Transform3D::makeRotation(-3.0, 0, 0, 1);
    // The two angles are only about 0.28 apart across the half turn, whereas their plain average
    // would be 0, facing the opposite way. Both pi and -pi name the angle in the middle, so the
    // sign is dropped below.
    double angle = Transform3D::interpolate(a, b, 0.5).rotationZ();
    EXPECT_NEAR(std::fabs(angle), kPi, 1e-9);
    // Translation and scale go straight.
    Transform3D m = Transform3D::interpolate(Transform3D::makeTranslation(0, 0, 0),
                                             Transform3D::makeTranslation(10, -20, 0).scaled(3, 3, 1), 0.5);
    EXPECT_NEAR(m.m41, 5, 1e-12);
    EXPECT_NEAR(m.m42, -10, 1e-12);
    // Halfway from scale 1 to scale 3.
    EXPECT_NEAR(m.scaleX(), 2, 1e-12);
}

}  // namespace
}  // namespace platform::ui
