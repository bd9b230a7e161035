// Layer animations: basic (from/to/by), key-frame (values, key times, timing
// functions per segment), groups; with the media timing of the phone platform:
// begin time, duration, speed, time offset, repeat count (forever included),
// repeat duration, autoreverse and fill mode.
//
// An animation never changes a layer's model value; it only changes what the
// layer presents while it runs (Layer::presentationState()). A layer copies the
// animation it is given, so changing an Animation after adding it has no
// effect on the running one. Times are seconds on the main run loop's clock
// (RunLoop::main().now()), which tests drive with the virtual clock.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AnimationValue.h"
#include "platform/ui/Forward.h"

namespace platform::ui {

// A cubic Bezier easing curve from (0, 0) to (1, 1) with two control points.
class TimingFunction {
public:
    TimingFunction() = default;  // linear
    TimingFunction(double c1x, double c1y, double c2x, double c2y);

    static TimingFunction linear();
    static TimingFunction easeIn();         // (0.42, 0) (1, 1)
    static TimingFunction easeOut();        // (0, 0) (0.58, 1)
    static TimingFunction easeInEaseOut();  // (0.42, 0) (0.58, 1)
    // The platform default for implicit animations: (0.25, 0.1) (0.25, 1).
    static TimingFunction defaultTiming();

    // The eased fraction for a linear fraction t in [0, 1].
    double evaluate(double t) const;
    std::array<double, 4> controlPoints() const { return {c1x_, c1y_, c2x_, c2y_}; }
    bool operator==(const TimingFunction&) const = default;

private:
    double c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

// The repeat count of an animation that repeats until it is removed.
inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

// The common part of every animation: timing and the stop report.
class Animation {
public:
    virtual ~Animation();
    virtual std::shared_ptr<Animation> copy() const = 0;

    // Absolute begin time on the run loop clock; 0 means "when added to a layer".
    // Inside a group: the offset from the group's start.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    // 0 means the default of 0.25 s.
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    double speed() const { return speed_; }
    void setSpeed(double s) { speed_ = s; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    // 0 plays once; kRepeatForever never stops; fractions stop part-way.
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double n) { repeatCount_ = n; }
    // When positive, the total time to repeat for (instead of a count).
    double repeatDuration() const { return repeatDuration_; }
    void setRepeatDuration(double d) { repeatDuration_ = d; }
    // Each repetition plays forwards, then backwards (so it takes twice the duration).
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool a) { autoreverses_ = a; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode f) { fillMode_ = f; }
    // Removed from the layer when it ends (the default); otherwise it stays and
    // keeps presenting its end state when the fill mode says so.
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    // Applied to the whole of each cycle; none means linear.
    const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<TimingFunction> f) { timingFunction_ = f; }
    // How many frames a second its change needs: a slow one (a gentle pulse)
    // looks the same at a lower rate and costs less to show. 0, the default:
    // every frame the screen draws.
    double preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
    void setPreferredFramesPerSecond(double fps) { preferredFramesPerSecond_ = fps > 0 ? fps : 0; }

    // Reports, delivered on the main run loop after the event (never inside the
    // call that caused it). didStop's flag is true when the animation ran to its
    // end, false when it was removed first (removeAnimationForKey,
    // removeAllAnimations, replaced by another animation under the same key,
    // its layer removed from a window or destroyed).
    std::function<void(Animation&)> didStart;
    std::function<void(Animation&, bool finished)> didStop;

    // --- Timing (used by layers and the renderer) ---
    // duration() with the 0.25 s default applied.
    double effectiveDuration() const;
    // The time from begin to end in the parent's time (infinite for forever).
    double activeDuration() const;
    // The eased fraction of the current cycle at the local (parent) time t
    // measured from beginTime; none when the animation shows nothing at t
    // (before its start without backwards fill, after its end without forwards fill).
    std::optional<double> progressAt(double t) const;
    // The eased local time within the cycle at t (0 .. duration, running back in
    // the backward half of an autoreversing cycle), or none as for progressAt;
    // groups place their children on it.
    std::optional<double> cycleTimeAt(double t) const;
    // Which repetition is playing at t (0 for the first); for cumulative animations.
    long cycleIndexAt(double t) const;
    // Whether the animation has ended at t (never for kRepeatForever).
    bool hasEndedAt(double t) const;

protected:
    Animation() = default;
    Animation(const Animation&) = default;
    Animation& operator=(const Animation&) = default;

private:
    double beginTime_ = 0;
    double duration_ = 0;
    double speed_ = 1;
    double timeOffset_ = 0;
    double repeatCount_ = 0;
    double repeatDuration_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    std::optional<TimingFunction> timingFunction_;
    double preferredFramesPerSecond_ = 0;
};

// An animation of one key path of a layer ("position", "opacity", "transform",
// "transform.rotation.z", "bounds.size" ...; Layer lists them).
class PropertyAnimation : public Animation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string k) { keyPath_ = std::move(k); }
    // The animated value is added to the model value instead of replacing it.
    bool isAdditive() const { return additive_; }
    void setAdditive(bool a) { additive_ = a; }
    // Each repetition starts where the previous one ended.
    bool isCumulative() const { return cumulative_; }
    void setCumulative(bool c) { cumulative_ = c; }

    // The value presented at eased fraction `progress` of a cycle, given the
    // layer's model value of the key path (additive and cumulative parts are
    // added by the layer).
    virtual AnimationValue valueAt(double progress, const AnimationValue& modelValue) const = 0;
    // The value one cycle adds to the next (cumulative animations).
    virtual AnimationValue cycleDelta(const AnimationValue& modelValue) const;

protected:
    PropertyAnimation() = default;
    explicit PropertyAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

private:
    std::string keyPath_;
    bool additive_ = false;
    bool cumulative_ = false;
};

// from -> to. Missing ends follow the platform's rules: from and to; from and
// by (to = from + by); by and to (from = to - by); from only (to = the model
// value); to only (from = the model value); by only (model .. model + by).
class BasicAnimation : public PropertyAnimation {
public:
    BasicAnimation() = default;
    explicit BasicAnimation(std::string keyPath) : PropertyAnimation(std::move(keyPath)) {}
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<Animation> copy() const override;

    const AnimationValue& fromValue() const { return from_; }
    void setFromValue(AnimationValue v) { from_ = std::move(v); }
    const AnimationValue& toValue() const { return to_; }
    void setToValue(AnimationValue v) { to_ = std::move(v); }
    const AnimationValue& byValue() const { return by_; }
    void setByValue(AnimationValue v) { by_ = std::move(v); }

    AnimationValue valueAt(double progress, const AnimationValue& modelValue) const override;
    AnimationValue cycleDelta(const AnimationValue& modelValue) const override;

    // Set by view block animations that do not allow user interaction: while
    // such an animation runs, hit testing passes over its view.
    bool blocksUserInteraction() const { return blocksUserInteraction_; }
    void setBlocksUserInteraction(bool b) { blocksUserInteraction_ = b; }

private:
    AnimationValue from_, to_, by_;
    bool blocksUserInteraction_ = false;
};

enum class CalculationMode { Linear, Discrete, Paced };

// Values at key times. keyTimes (fractions 0..1, one per value, rising) are used
// only when there is one per value; otherwise the values are spread evenly.
// timingFunctions ease the segments between values, one per segment; a shorter
// list leaves the remaining segments linear, a longer one is cut.
class KeyframeAnimation : public PropertyAnimation {
public:
    KeyframeAnimation() = default;
    explicit KeyframeAnimation(std::string keyPath) : PropertyAnimation(std::move(keyPath)) {}
    static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<Animation> copy() const override;

    const std::vector<AnimationValue>& values() const { return values_; }
    void setValues(std::vector<AnimationValue> v) { values_ = std::move(v); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> k) { keyTimes_ = std::move(k); }
    const std::vector<TimingFunction>& timingFunctions() const { return timingFunctions_; }
    void setTimingFunctions(std::vector<TimingFunction> f) { timingFunctions_ = std::move(f); }
    CalculationMode calculationMode() const { return mode_; }
    void setCalculationMode(CalculationMode m) { mode_ = m; }

    AnimationValue valueAt(double progress, const AnimationValue& modelValue) const override;
    AnimationValue cycleDelta(const AnimationValue& modelValue) const override;

private:
    std::vector<AnimationValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timingFunctions_;
    CalculationMode mode_ = CalculationMode::Linear;
};

// Several animations on one timeline. The children's begin times are offsets from
// the group's start; they are cut off at the group's end. Only the group reports
// didStart/didStop.
class AnimationGroup : public Animation {
public:
    AnimationGroup() = default;
    static std::shared_ptr<AnimationGroup> animation();
    std::shared_ptr<Animation> copy() const override;  // deep

    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> a) { animations_ = std::move(a); }

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace platform::ui
