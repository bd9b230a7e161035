// Geometry of the UI kit: points, sizes, rectangles, edge insets, 2D affine and
// 3D layer transforms. All values are in points with y growing downwards; the
// screen's scale turns them into pixels only when drawing.
//
// Transforms use the row-vector convention of the phone platform: a point p is
// mapped as p * M, and concat(a, b) applies a first, then b. The "rotate",
// "scale" and "translate" helpers that take a transform apply the new step
// before the given transform (rotated(t, a) = concat(makeRotation(a), t)).
//
// Plain values; any thread.
#pragma once

#include <array>
#include <string>

namespace platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    bool operator==(const Rect&) const = default;

    // The null rectangle: the result of intersecting rectangles that do not meet.
    static Rect null();
    bool isNull() const;
    // Zero (or negative) width or height, or null.
    bool isEmpty() const;

    // Edges of the standardized rectangle (negative sizes flipped).
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;   // absolute width
    double height() const;  // absolute height
    Point center() const { return {midX(), midY()}; }

    Rect standardized() const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const;
    // Half-open: the max edges are outside.
    bool contains(Point p) const;
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};
// The rectangle shrunk by the insets (negative insets grow it).
Rect insetRect(const Rect& rect, const EdgeInsets& insets);

// [a b 0; c d 0; tx ty 1]: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(double tx, double ty);
    static AffineTransform makeScale(double sx, double sy);
    // Positive angles (radians) turn clockwise on the screen (y grows downwards).
    static AffineTransform makeRotation(double angle);

    bool isIdentity() const;
    // This, then other.
    AffineTransform concat(const AffineTransform& other) const;
    AffineTransform translated(double tx, double ty) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double angle) const;
    // The inverse, or this transform unchanged when it cannot be inverted.
    AffineTransform inverted() const;
    bool isInvertible() const;

    Point apply(Point p) const;
    Size apply(Size s) const;  // without translation
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
};

// The 4x4 transform of a layer. Row-vector convention, as AffineTransform:
// m41, m42, m43 are the translation; m34 gives perspective.
struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    bool operator==(const Transform3D&) const = default;

    static Transform3D identity() { return {}; }
    // A matrix of zeros: what a missing layer answers when asked for its transform.
    static Transform3D zero();
    static Transform3D makeTranslation(double tx, double ty, double tz);
    static Transform3D makeScale(double sx, double sy, double sz);
    // Rotation by angle (radians) about the axis (x, y, z); about (0, 0, 1) it
    // matches AffineTransform::makeRotation.
    static Transform3D makeRotation(double angle, double x, double y, double z);
    static Transform3D makeAffine(const AffineTransform& t);

    bool isIdentity() const;
    // True when the transform only acts in the x-y plane (no z, no perspective).
    bool isAffine() const;
    // The x-y part as a 2D transform (exact when isAffine()).
    AffineTransform affine() const;

    Transform3D concat(const Transform3D& other) const;
    Transform3D translated(double tx, double ty, double tz) const;
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double angle, double x, double y, double z) const;
    Transform3D inverted() const;  // unchanged when singular
    bool isInvertible() const;

    // Maps a point of the x-y plane (z = 0), with perspective division.
    Point apply(Point p) const;
    Rect apply(const Rect& r) const;  // bounding box

    // The components the phone platform exposes as key paths
    // ("transform.rotation.z", "transform.scale.x", "transform.translation.y" ...).
    double rotationZ() const;
    double scaleX() const;
    double scaleY() const;
    double scaleZ() const;
    // The same transform with one component replaced (through the 2D split).
    Transform3D withRotationZ(double angle) const;
    Transform3D withScale(double sx, double sy, double sz) const;
    Transform3D withTranslation(double tx, double ty, double tz) const;

    // Interpolation the way animations do it: the 2D part is split into
    // translation, scale, rotation and skew, which are interpolated one by one;
    // matrices with perspective or out-of-plane parts fall back to element-wise.
    static Transform3D interpolate(const Transform3D& from, const Transform3D& to, double t);
};

// --- Conversions between points, rectangles and sizes ---
inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// Texts for logs and test messages: "{1, 2}", "{{0, 0}, {320, 568}}".
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
std::string toString(const EdgeInsets& e);
std::string toString(const AffineTransform& t);
std::string toString(const Transform3D& t);

// Closeness for tests and for "did anything change" checks.
bool nearlyEqual(double a, double b, double epsilon = 1e-9);
bool nearlyEqual(Point a, Point b, double epsilon = 1e-9);
bool nearlyEqual(Size a, Size b, double epsilon = 1e-9);
bool nearlyEqual(const Rect& a, const Rect& b, double epsilon = 1e-9);
bool nearlyEqual(const AffineTransform& a, const AffineTransform& b, double epsilon = 1e-9);
bool nearlyEqual(const Transform3D& a, const Transform3D& b, double epsilon = 1e-9);

}  // namespace platform::ui
