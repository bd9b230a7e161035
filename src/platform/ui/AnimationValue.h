// The value an animation carries for a key path: a number, a point, a size, a
// rectangle, a transform or a colour. Interpolation and the additive arithmetic
// (by-values, additive and cumulative animations) are defined per kind; values
// of different kinds never mix (the result is the "to" value).
#pragma once

#include <string>
#include <variant>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, Transform3D, Color>;

bool isNone(const AnimationValue& v);
// from + (to - from) * t; transforms through Transform3D::interpolate.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);
// a + b (transforms: b applied after a, as a by-value adds to the start value).
AnimationValue add(const AnimationValue& a, const AnimationValue& b);
// The "distance" between two values, for paced key-frame timing.
double distance(const AnimationValue& a, const AnimationValue& b);
bool nearlyEqual(const AnimationValue& a, const AnimationValue& b, double epsilon = 1e-9);
std::string toString(const AnimationValue& v);

}  // namespace platform::ui
