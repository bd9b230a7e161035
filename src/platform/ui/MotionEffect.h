// Motion effects: a view property that follows the device's tilt (parallax).
// The desktop has no tilt sensor, so effects are kept and reported but move
// nothing; a view's effects go with it when it is destroyed.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AnimationValue.h"
#include "platform/ui/Forward.h"

namespace platform::ui {

class MotionEffect {
public:
    virtual ~MotionEffect() = default;
};
using MotionEffectRef = std::shared_ptr<MotionEffect>;

enum class InterpolatingMotionEffectType { TiltAlongHorizontalAxis = 0, TiltAlongVerticalAxis = 1 };

// Moves the value at keyPath between minimumRelativeValue and
// maximumRelativeValue as the device tilts along the axis.
class InterpolatingMotionEffect : public MotionEffect {
public:
    InterpolatingMotionEffect(std::string keyPath, InterpolatingMotionEffectType type)
        : keyPath_(std::move(keyPath)), type_(type) {}
    const std::string& keyPath() const { return keyPath_; }
    InterpolatingMotionEffectType type() const { return type_; }
    const AnimationValue& minimumRelativeValue() const { return minimum_; }
    void setMinimumRelativeValue(AnimationValue v) { minimum_ = std::move(v); }
    const AnimationValue& maximumRelativeValue() const { return maximum_; }
    void setMaximumRelativeValue(AnimationValue v) { maximum_ = std::move(v); }

private:
    std::string keyPath_;
    InterpolatingMotionEffectType type_;
    AnimationValue minimum_;
    AnimationValue maximum_;
};

// A view's motion effects (the phone's addMotionEffect: and friends).
void addMotionEffect(View& view, MotionEffectRef effect);
void removeMotionEffect(View& view, const MotionEffect* effect);
std::vector<MotionEffectRef> motionEffects(const View& view);

}  // namespace platform::ui
