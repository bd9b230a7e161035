/*
 * Arithmetic on animation values, done by visiting the variant and picking the formula for the
 * kind it holds. Each two-value function compares the kinds first and settles a mismatch itself,
 * so the visitor that follows can read the second value as the same kind as the first. Plain
 * numbers and the parts of points, sizes and rectangles are computed here, while transforms and
 * colours hand blending to their own types. Nothing is kept between calls.
 */
#include "platform/ui/AnimationValue.h"

#include <cmath>
#include <type_traits>

namespace platform::ui {

namespace {

// t is not clamped, so a timing curve that overshoots carries on past the end: from 10 to 20 at t
// = 1.5 gives 25.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

bool isNone(const AnimationValue& v) { return std::holds_alternative<std::monostate>(v); }

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
    // There is no path between different kinds. A value going to none is held until t reaches 1: 5
    // to none is 5 at t = 0.5 and none at t = 1. Every other mismatch gives the "to" value at
    // once, even at t = 0.
    if (from.index() != to.index()) return t < 1 && isNone(to) ? from : to;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            // The index check above guarantees this kind; without it std::get would throw.
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return a;
            } else if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, t);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect(lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t),
                            lerp(a.size.width, b.size.width, t), lerp(a.size.height, b.size.height, t));
            } else if constexpr (std::is_same_v<T, Transform3D>) {
                return Transform3D::interpolate(a, b, t);
            } else {
                return Color::interpolate(a, b, t);
            }
        },
        from);
}

// None is the neutral element: adding it on either side returns the other value unchanged. When
// two real kinds differ, y wins and x is dropped.
AnimationValue add(const AnimationValue& x, const AnimationValue& y) {
    if (isNone(y)) return x;
    if (isNone(x)) return y;
    if (x.index() != y.index()) return y;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(y);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return a;
            } else if constexpr (std::is_same_v<T, double>) {
                return a + b;
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{a.x + b.x, a.y + b.y};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{a.width + b.width, a.height + b.height};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect(a.origin.x + b.origin.x, a.origin.y + b.origin.y, a.size.width + b.size.width,
                            a.size.height + b.size.height);
            } else if constexpr (std::is_same_v<T, Transform3D>) {
                // The order matters, since concatenating transforms is not commutative: x comes
                // first, then y.
                return a.concat(b);
            } else {
                // The sums are passed on without a clamp here, so 0.7 + 0.6 hands 1.3 to Color,
                // and a negative offset can lower a channel.
                return Color{a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
            }
        },
        x);
}

// The result is not negative, and is 0 for values of different kinds, so 0 does not prove that the
// values are equal.
double distance(const AnimationValue& x, const AnimationValue& y) {
    if (x.index() != y.index()) return 0;
    return std::visit(
        [&](const auto& a) -> double {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(y);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, double>) {
                return std::fabs(b - a);
            } else if constexpr (std::is_same_v<T, Point>) {
                return std::hypot(b.x - a.x, b.y - a.y);
            } else if constexpr (std::is_same_v<T, Size>) {
                return std::hypot(b.width - a.width, b.height - a.height);
            } else if constexpr (std::is_same_v<T, Rect>) {
                // Movement and growth are measured apart and summed: an origin moved by (3, 4) and
                // a size grown by (6, 8) give 5 + 10 = 15.
                return std::hypot(b.origin.x - a.origin.x, b.origin.y - a.origin.y) +
                       std::hypot(b.size.width - a.size.width, b.size.height - a.size.height);
            } else if constexpr (std::is_same_v<T, Transform3D>) {
                // Adds the x/y translation length to the plain differences in z rotation and in x
                // and y scale, without weighting. A change only in m43, the z translation, counts
                // for nothing.
                return std::hypot(b.m41 - a.m41, b.m42 - a.m42) + std::fabs(b.rotationZ() - a.rotationZ()) +
                       std::fabs(b.scaleX() - a.scaleX()) + std::fabs(b.scaleY() - a.scaleY());
            } else {
                return std::fabs(b.red - a.red) + std::fabs(b.green - a.green) + std::fabs(b.blue - a.blue) +
                       std::fabs(b.alpha - a.alpha);
            }
        },
        x);
}

bool nearlyEqual(const AnimationValue& x, const AnimationValue& y, double eps) {
    if (x.index() != y.index()) return false;
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(y);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, Color>) {
                // Each channel must be within eps by itself. These calls need an overload taking
                // doubles: a double converts implicitly to AnimationValue, so without one the
                // function would call itself without end.
                return nearlyEqual(a.red, b.red, eps) && nearlyEqual(a.green, b.green, eps) &&
                       nearlyEqual(a.blue, b.blue, eps) && nearlyEqual(a.alpha, b.alpha, eps);
            } else {
                return nearlyEqual(a, b, eps);
            }
        },
        x);
}

std::string toString(const AnimationValue& v) {
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "none";
            } else if constexpr (std::is_same_v<T, double>) {
                // std::to_string prints six decimals, so 0.5 becomes "0.500000" and 1e-9 becomes
                // "0.000000".
                return std::to_string(a);
            } else {
                // Relies on each remaining kind having its own toString; otherwise the value would
                // convert back to AnimationValue and recurse.
                return toString(a);
            }
        },
        v);
}

}  // namespace platform::ui
