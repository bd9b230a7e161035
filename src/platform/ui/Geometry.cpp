// Rectangles follow the phone platform's rules: edges are taken from the
// standardized rectangle, the null rectangle absorbs unions and ends
// intersections. Transform interpolation decomposes the 2D part so that a card
// turning from +0.1 to -0.1 radian keeps its size on the way.
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace platform::ui {

namespace {

// Marks the origin of the null rectangle and seeds the min/max scans of the bounding boxes below.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// Uses the stream's default six significant digits, so 0.1234567 prints as 0.123457 and 1000000 as
// 1e+06; the texts do not round-trip.
std::string num(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

// --- Rect ---

Rect Rect::null() { return Rect(kInf, kInf, 0, 0); }
// One infinite origin coordinate is enough to make a rectangle null, whatever its size. Methods
// that move or combine edges test this first, because arithmetic on infinities can yield NaN.
bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// Moves the origin to the other edge before flipping the sign, since the move needs the negative
// size: {10, 0, -4, 2} becomes {6, 0, 4, 2}. The null rectangle has zero sizes and passes through
// unchanged.
Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::maxX() const {
    Rect r = standardized();
    return r.origin.x + r.size.width;
}
double Rect::midX() const {
    Rect r = standardized();
    return r.origin.x + r.size.width / 2;
}
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxY() const {
    Rect r = standardized();
    return r.origin.y + r.size.height;
}
double Rect::midY() const {
    Rect r = standardized();
    return r.origin.y + r.size.height / 2;
}
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

// Negative amounts grow the rectangle. Insetting past the middle gives null: a width of 10 inset
// by 6 would be -2. Exactly 5 leaves a zero-width rectangle that still has a position.
Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Rounds the edges, not the size: {0.5, 0.5, 1, 1} has edges 0.5 and 1.5, which go to 0 and 2, so
// the result is {0, 0, 2, 2}.
Rect Rect::integral() const {
    if (isNull()) return *this;
    Rect r = standardized();
    double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    Rect r = standardized();
    // With the max edges left out, rectangles laid side by side never both claim a point: x = 10
    // belongs to {10, 0, 10, 10} and not to {0, 0, 10, 10}.
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

// Unlike the point test, shared max edges count as inside, so a rectangle contains itself.
bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) return false;
    Rect a = standardized(), b = other.standardized();
    return b.minX() >= a.minX() && b.maxX() <= a.maxX() && b.minY() >= a.minY() && b.maxY() <= a.maxY();
}

// Stricter than a non-null intersection: {0, 0, 10, 10} and {10, 0, 5, 5} share an edge, so
// intersection() gives {10, 0, 0, 5}, but the zero width makes this false.
bool Rect::intersects(const Rect& r) const {
    Rect i = intersection(r);
    return !i.isNull() && i.size.width > 0 && i.size.height > 0;
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Strictly less, so rectangles that only touch keep a zero-size result with a position instead
    // of becoming null.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Only null is neutral here. A zero-size rectangle still pulls the result towards its origin: {0,
// 0, 0, 0} with {10, 10, 5, 5} gives {0, 0, 15, 15}.
Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Works on the raw origin and size without standardizing, and unlike insetBy() it does not turn to
// null: insets wider than the rectangle leave a negative size.
Rect insetRect(const Rect& rect, const EdgeInsets& in) {
    return Rect(rect.origin.x + in.left, rect.origin.y + in.top, rect.size.width - in.left - in.right,
                rect.size.height - in.top - in.bottom);
}

// --- AffineTransform ---

AffineTransform AffineTransform::makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
AffineTransform AffineTransform::makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
AffineTransform AffineTransform::makeRotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}

bool AffineTransform::isIdentity() const { return *this == AffineTransform{}; }

// The matrix product this * o, with the fixed third column (0, 0, 1) left out. The translation
// goes through o's linear part before o's own is added, so the order matters.
AffineTransform AffineTransform::concat(const AffineTransform& o) const {
    return {a * o.a + b * o.c,         a * o.b + b * o.d,         c * o.a + d * o.c,
            c * o.b + d * o.d,         tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

// The new step goes on the left and so acts first: makeTranslation(10, 0).scaled(2, 2) maps x = 1
// to 2 and then to 12, not to 22.
AffineTransform AffineTransform::translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
AffineTransform AffineTransform::scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
AffineTransform AffineTransform::rotated(double angle) const { return makeRotation(angle).concat(*this); }

// The limit on the determinant is absolute, so a very small scale counts as singular too: 1e-7 on
// both axes gives 1e-14. inverted() uses the same limit, and the two must stay in step.
bool AffineTransform::isInvertible() const { return std::fabs(a * d - b * c) > 1e-12; }

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    if (std::fabs(det) <= 1e-12) return *this;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // The translation is undone through the already inverted linear part, so r.a to r.d must be
    // set first. For a scale of 2 with tx = 10, r.a is 0.5 and r.tx is -5: x = 1 maps to 12 and
    // back to 6 - 5 = 1.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const {
    // Null must not reach the products below: an infinite coordinate times a zero coefficient is
    // NaN.
    if (r.isNull()) return r;
    Rect s = r.standardized();
    Point pts[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                    apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    // All four corners are needed, because after a rotation or a mirroring any of them can hold an
    // extreme edge.
    for (auto& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- Transform3D ---

namespace {

using M = std::array<double, 16>;

// Row by row, so that element (i, j) sits at i * 4 + j. fromArray(), concat(), invert4() and
// toString() rely on this order.
M toArray(const Transform3D& t) {
    return {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
            t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
}

Transform3D fromArray(const M& m) {
    Transform3D t;
    t.m11 = m[0], t.m12 = m[1], t.m13 = m[2], t.m14 = m[3];
    t.m21 = m[4], t.m22 = m[5], t.m23 = m[6], t.m24 = m[7];
    t.m31 = m[8], t.m32 = m[9], t.m33 = m[10], t.m34 = m[11];
    t.m41 = m[12], t.m42 = m[13], t.m43 = m[14], t.m44 = m[15];
    return t;
}

// The 2D part split into parts that interpolate well.
struct Decomposed {
    // Angle in radians; shear is relative to sy. recompose() multiplies the parts back in the same
    // convention, so a change to one of the two functions needs the matching change in the other.
    double tx, ty, sx, sy, shear, angle;
};

// Splits the linear part by orthogonalizing its rows: the first row gives sx and the direction of
// the angle, its projection is taken out of the second row as shear, and the length left over is
// sy.
Decomposed decompose(const AffineTransform& t) {
    Decomposed r{t.tx, t.ty, 0, 0, 0, 0};
    double ax = t.a, ay = t.b, cx = t.c, cy = t.d;
    r.sx = std::hypot(ax, ay);
    if (r.sx > 0) {
        ax /= r.sx;
        ay /= r.sx;
    } else {
        // A collapsed x axis has no direction, so the unit axis stands in and the division by zero
        // is avoided. The angle of such a transform reads as 0.
        ax = 1;
        ay = 0;
    }
    r.shear = ax * cx + ay * cy;
    cx -= ax * r.shear;
    cy -= ay * r.shear;
    r.sy = std::hypot(cx, cy);
    if (r.sy > 0) r.shear /= r.sy;
    // A negative determinant means mirroring. sy is a length and cannot carry the sign, so sx
    // takes it and the axis turns round. makeScale(1, -1) therefore splits into sx = -1, sy = 1
    // and a half turn.
    if (t.a * t.d - t.b * t.c < 0) {
        ax = -ax;
        ay = -ay;
        r.sx = -r.sx;
        r.shear = -r.shear;
    }
    r.angle = std::atan2(ay, ax);
    return r;
}

AffineTransform recompose(const Decomposed& d) {
    double c = std::cos(d.angle), s = std::sin(d.angle);
    return {c * d.sx, s * d.sx, d.sy * (c * d.shear - s), d.sy * (s * d.shear + c), d.tx, d.ty};
}

// t is not clamped; values outside 0 to 1 extrapolate.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Leaves m33 and m43 free, since they do not affect where points of the z = 0 plane land in x and
// y. isAffine() adds the check on them, and interpolate() blends them separately.
bool isPlanar(const Transform3D& t) {
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m34 == 0 &&
           t.m44 == 1;
}

}  // namespace

Transform3D Transform3D::zero() {
    Transform3D t;
    // A default Transform3D is the identity, so clearing the diagonal clears the whole matrix.
    t.m11 = t.m22 = t.m33 = t.m44 = 0;
    return t;
}

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx, t.m42 = ty, t.m43 = tz;
    return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx, t.m22 = sy, t.m33 = sz;
    return t;
}

Transform3D Transform3D::makeRotation(double angle, double x, double y, double z) {
    double len = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction to normalize; without this the divisions would fill the matrix
    // with NaN.
    if (len == 0) return identity();
    x /= len, y /= len, z /= len;
    // The axis-angle rotation formula, laid out for row vectors. For the axis (0, 0, 1) the k
    // terms leave m11 = c, m12 = s, m21 = -s, m22 = c.
    double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Transform3D t;
    t.m11 = x * x * k + c;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = y * x * k - z * s;
    t.m22 = y * y * k + c;
    t.m23 = y * z * k + x * s;
    t.m31 = z * x * k + y * s;
    t.m32 = z * y * k - x * s;
    t.m33 = z * z * k + c;
    return t;
}

Transform3D Transform3D::makeAffine(const AffineTransform& a) {
    Transform3D t;
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d, t.m41 = a.tx, t.m42 = a.ty;
    return t;
}

bool Transform3D::isIdentity() const { return *this == Transform3D{}; }

bool Transform3D::isAffine() const { return isPlanar(*this) && m33 == 1 && m43 == 0; }

AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

Transform3D Transform3D::concat(const Transform3D& o) const {
    M a = toArray(*this), b = toArray(o), r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return fromArray(r);
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    return makeTranslation(tx, ty, tz).concat(*this);
}
Transform3D Transform3D::scaled(double sx, double sy, double sz) const { return makeScale(sx, sy, sz).concat(*this); }
Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
    return makeRotation(angle, x, y, z).concat(*this);
}

namespace {

// Gauss-Jordan with partial pivoting; false when singular.
bool invert4(const M& in, M& out) {
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in[i * 4 + j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // The largest remaining entry of the column becomes the pivot, which limits rounding
        // errors and handles a zero on the diagonal that a row swap can cure.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-12) return false;
        if (pivot != col)
            for (int j = 0; j < 8; ++j) std::swap(a[col][j], a[pivot][j]);
        // Copied first, because the loop overwrites a[col][col] with 1 and the later columns would
        // then be divided by 1. The factor f below is copied for the same reason.
        double p = a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0) continue;
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = a[i][j + 4];
    return true;
}

}  // namespace

// Runs the full elimination and drops the result, so calling this before inverted() does the work
// twice.
bool Transform3D::isInvertible() const {
    M out;
    return invert4(toArray(*this), out);
}

Transform3D Transform3D::inverted() const {
    M out;
    if (!invert4(toArray(*this), out)) return *this;
    return fromArray(out);
}

Point Transform3D::apply(Point p) const {
    double x = p.x * m11 + p.y * m21 + m41;
    double y = p.x * m12 + p.y * m22 + m42;
    // The third row plays no part because z is 0. With m14 = 0.001 in an otherwise identity
    // matrix, the point (1000, 40) gets w = 2 and lands on (500, 20). A w of 0 has no finite
    // image, so that point stays undivided.
    double w = p.x * m14 + p.y * m24 + m44;
    if (w != 0 && w != 1) {
        x /= w;
        y /= w;
    }
    return {x, y};
}

Rect Transform3D::apply(const Rect& r) const {
    if (r.isNull()) return r;
    Rect s = r.standardized();
    Point pts[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                    apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (auto& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The angle lies between -pi and pi, so full turns are lost. It comes from the same split as
// scaleX(), which means a mirrored transform reports a negative x scale and never a negative y
// scale.
double Transform3D::rotationZ() const { return decompose(affine()).angle; }
double Transform3D::scaleX() const { return decompose(affine()).sx; }
double Transform3D::scaleY() const { return decompose(affine()).sy; }
double Transform3D::scaleZ() const { return m33; }

// Replaces only the four cells of the 2D linear part; translation, z cells and perspective are
// carried over from this transform.
Transform3D Transform3D::withRotationZ(double angle) const {
    Decomposed d = decompose(affine());
    d.angle = angle;
    Transform3D t = *this;
    AffineTransform a = recompose(d);
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d;
    return t;
}

// Sets the scales instead of multiplying them, and keeps angle and shear. Setting sx to 0 wipes
// out the first row, so a later split can no longer recover the angle.
Transform3D Transform3D::withScale(double sx, double sy, double sz) const {
    Decomposed d = decompose(affine());
    d.sx = sx;
    d.sy = sy;
    Transform3D t = *this;
    AffineTransform a = recompose(d);
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::withTranslation(double tx, double ty, double tz) const {
    Transform3D t = *this;
    t.m41 = tx, t.m42 = ty, t.m43 = tz;
    return t;
}

Transform3D Transform3D::interpolate(const Transform3D& from, const Transform3D& to, double t) {
    // The split covers only the six 2D cells and would drop perspective and out-of-plane terms, so
    // one such matrix at either end sends both through the element-wise blend.
    if (!isPlanar(from) || !isPlanar(to)) {
        M a = toArray(from), b = toArray(to), r{};
        for (int i = 0; i < 16; ++i) r[i] = lerp(a[i], b[i], t);
        return fromArray(r);
    }
    Decomposed a = decompose(from.affine()), b = decompose(to.affine());
    // Turn the short way round.
    double delta = b.angle - a.angle;
    // From 170 to -170 degrees delta is -340, so the target becomes 190 and the turn covers 20
    // degrees. delta is not recomputed, so at most one of the two corrections applies.
    if (delta > kPi) b.angle -= 2 * kPi;
    if (delta < -kPi) b.angle += 2 * kPi;
    Decomposed r{lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t),       lerp(a.sx, b.sx, t),
                 lerp(a.sy, b.sy, t), lerp(a.shear, b.shear, t), lerp(a.angle, b.angle, t)};
    Transform3D out = makeAffine(recompose(r));
    // makeAffine() has reset these two cells to 1 and 0, so they are blended after it from the
    // original matrices.
    out.m33 = lerp(from.m33, to.m33, t);
    out.m43 = lerp(from.m43, to.m43, t);
    return out;
}

// --- Texts and closeness ---

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "{" + std::string.
static std::string joined(char open, std::initializer_list<std::string> parts, char close) {
    std::string out(1, open);
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += ", ";
        out += part;
        first = false;
    }
    out += close;
    return out;
}

std::string toString(Point p) { return joined('{', {num(p.x), num(p.y)}, '}'); }
std::string toString(Size s) { return joined('{', {num(s.width), num(s.height)}, '}'); }
std::string toString(const Rect& r) { return joined('{', {toString(r.origin), toString(r.size)}, '}'); }
std::string toString(const EdgeInsets& e) { return joined('{', {num(e.top), num(e.left), num(e.bottom), num(e.right)}, '}'); }
std::string toString(const AffineTransform& t) {
    return joined('[', {num(t.a), num(t.b), num(t.c), num(t.d), num(t.tx), num(t.ty)}, ']');
}
// Entries are split by commas and rows by semicolons; the identity starts with "[1, 0, 0, 0; 0,
// 1".
std::string toString(const Transform3D& t) {
    M m = toArray(t);
    std::string s = "[";
    for (int i = 0; i < 16; ++i) s += num(m[i]) + (i == 15 ? "]" : (i % 4 == 3 ? "; " : ", "));
    return s;
}

bool nearlyEqual(double a, double b, double eps) {
    // Needed for infinities: their difference is NaN, which fails the test below, and two null
    // rectangles would never compare as close.
    if (a == b) return true;
    // The tolerance is absolute and does not grow with the values. A NaN on either side gives
    // false.
    return std::fabs(a - b) <= eps;
}
bool nearlyEqual(Point a, Point b, double eps) { return nearlyEqual(a.x, b.x, eps) && nearlyEqual(a.y, b.y, eps); }
bool nearlyEqual(Size a, Size b, double eps) {
    return nearlyEqual(a.width, b.width, eps) && nearlyEqual(a.height, b.height, eps);
}
bool nearlyEqual(const Rect& a, const Rect& b, double eps) {
    return nearlyEqual(a.origin, b.origin, eps) && nearlyEqual(a.size, b.size, eps);
}
bool nearlyEqual(const AffineTransform& a, const AffineTransform& b, double eps) {
    return nearlyEqual(a.a, b.a, eps) && nearlyEqual(a.b, b.b, eps) && nearlyEqual(a.c, b.c, eps) &&
           nearlyEqual(a.d, b.d, eps) && nearlyEqual(a.tx, b.tx, eps) && nearlyEqual(a.ty, b.ty, eps);
}
bool nearlyEqual(const Transform3D& a, const Transform3D& b, double eps) {
    M x = toArray(a), y = toArray(b);
    for (int i = 0; i < 16; ++i)
        if (!nearlyEqual(x[i], y[i], eps)) return false;
    return true;
}

}  // namespace platform::ui
