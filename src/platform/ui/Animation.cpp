// Media timing as the phone platform defines it. For an animation with begin time
// b, the local time at parent time T is (T - b) * speed + timeOffset; one cycle
// lasts the duration (twice that with autoreverse); the active time is the
// number of repetitions times the cycle. Outside the active time only the fill
// mode decides whether the animation shows its first or last frame.
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

constexpr double kDefaultDuration = 0.25;
// Tolerance, in seconds or as a bare fraction, for comparing computed times. AnimationEngine sets
// its timer for begin plus activeDuration(), and subtracting begin from the clock again may land a
// hair below the exact end; without this slack such an animation would count as still running.
constexpr double kEpsilon = 1e-9;

bool fillsBackwards(FillMode f) { return f == FillMode::Backwards || f == FillMode::Both; }
bool fillsForwards(FillMode f) { return f == FillMode::Forwards || f == FillMode::Both; }

}  // namespace

// --- TimingFunction ---

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y) {}

TimingFunction TimingFunction::linear() { return TimingFunction(); }
TimingFunction TimingFunction::easeIn() { return TimingFunction(0.42, 0, 1, 1); }
TimingFunction TimingFunction::easeOut() { return TimingFunction(0, 0, 0.58, 1); }
TimingFunction TimingFunction::easeInEaseOut() { return TimingFunction(0.42, 0, 0.58, 1); }
TimingFunction TimingFunction::defaultTiming() { return TimingFunction(0.25, 0.1, 0.25, 1); }

// Turns linear progress into eased progress. The curve is parametric, so t is an x coordinate: the
// method first finds the parameter u where x(u) equals t, then returns y(u). The constructor
// clamps the control points' x to 0..1, which keeps x(u) from running backwards and leaves one
// solution for the bisection to close in on. The y values are not clamped, so a curve may
// overshoot 0..1 between its ends.
double TimingFunction::evaluate(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (c1x_ == c1y_ && c2x_ == c2y_) return t;  // a straight line
    // Bezier with P0 = (0,0), P3 = (1,1): solve x(u) = t for u, answer y(u).
    auto bez = [](double u, double p1, double p2) {
        double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    auto dbez = [](double u, double p1, double p2) {
        double v = 1 - u;
        return 3 * v * v * p1 + 6 * v * u * (p2 - p1) + 3 * u * u * (1 - p2);
    };
    // Newton's method, starting from t because x(u) stays fairly close to u on ordinary curves. A
    // nearly flat slope would make the division throw u far away, so the loop leaves for the
    // bisection instead.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        double x = bez(u, c1x_, c2x_) - t;
        if (std::fabs(x) < 1e-12) return bez(u, c1y_, c2y_);
        double d = dbez(u, c1x_, c2x_);
        if (std::fabs(d) < 1e-9) break;
        u -= x / d;
    }
    // Bisection when Newton does not settle.
    double lo = 0, hi = 1;
    // Starts over from t, since Newton may have left u outside 0..1. The root stays between lo and
    // hi, and each pass halves that gap.
    u = t;
    for (int i = 0; i < 60; ++i) {
        double x = bez(u, c1x_, c2x_);
        if (std::fabs(x - t) < 1e-12) break;
        if (x < t)
            lo = u;
        else
            hi = u;
        u = (lo + hi) / 2;
    }
    return bez(u, c1y_, c2y_);
}

// --- Animation ---

Animation::~Animation() = default;

double Animation::effectiveDuration() const { return duration_ > 0 ? duration_ : kDefaultDuration; }

namespace {

// Cycle length and the number of cycles of an animation.
struct Shape {
    double duration;
    double cycle;
    double repetitions;  // may be fractional or infinite
};

// Resolves the repeat settings in one place for positionAt and activeDuration. A positive
// repeatDuration wins over repeatCount: duration 1, autoreverse and repeatDuration 3 give a cycle
// of 2 and 1.5 repetitions. With neither positive the animation plays once. The cycle is always
// above zero because effectiveDuration() replaces zero and negative durations, so dividing by it
// is sound.
Shape shapeOf(const Animation& a) {
    Shape s;
    s.duration = a.effectiveDuration();
    s.cycle = s.duration * (a.autoreverses() ? 2 : 1);
    if (a.repeatDuration() > 0)
        s.repetitions = a.repeatDuration() / s.cycle;
    else if (a.repeatCount() > 0)
        s.repetitions = a.repeatCount();
    else
        s.repetitions = 1;
    return s;
}

double localTime(const Animation& a, double t) { return t * a.speed() + a.timeOffset(); }

// The forward position in the cycle (0..duration, unclamped by fill) and the cycle index.
struct Position {
    double inCycle;
    long cycle;
};

// Maps time since beginTime to a place in the cycle, before easing. An empty result means that
// nothing is shown: too early without backwards fill, or past the end without forwards fill.
std::optional<Position> positionAt(const Animation& a, double t) {
    Shape s = shapeOf(a);
    double local = localTime(a, t);
    double active = s.cycle * s.repetitions;
    Position p{0, 0};
    if (local < 0) {
        if (!fillsBackwards(a.fillMode())) return std::nullopt;
        return p;
    }
    double timeInCycle;
    if (local >= active - kEpsilon && !std::isinf(active)) {
        if (!fillsForwards(a.fillMode())) return std::nullopt;
        // The end belongs to the last cycle played, not to a new one. Two repetitions of 1 s give
        // index 1 and time 1, the last frame, where the floor used below would give index 2 and
        // time 0. With 2.5 repetitions the result is index 2 and time 0.5, so the fill holds the
        // part-way frame.
        double whole = std::ceil(s.repetitions - kEpsilon);
        p.cycle = static_cast<long>(std::max(0.0, whole - 1));
        timeInCycle = active - p.cycle * s.cycle;
    } else {
        p.cycle = static_cast<long>(std::floor(local / s.cycle));
        timeInCycle = local - p.cycle * s.cycle;
    }
    // The second half of an autoreversing cycle is mirrored: with duration 1, time 1.75 becomes
    // 0.25. A completed autoreversing cycle therefore ends at 0, the starting frame.
    if (a.autoreverses() && timeInCycle > s.duration)
        p.inCycle = 2 * s.duration - timeInCycle;
    else
        p.inCycle = std::min(timeInCycle, s.duration);
    p.inCycle = std::max(0.0, p.inCycle);
    return p;
}

}  // namespace

double Animation::activeDuration() const {
    Shape s = shapeOf(*this);
    double active = s.cycle * s.repetitions;
    if (std::isinf(active)) return active;
    // Converts local length to parent time: three 1 s cycles at speed 2 last 1.5 s. A zero or
    // negative speed gives no usable quotient, so the length stays unscaled.
    return speed_ > 0 ? active / speed_ : active;
}

std::optional<double> Animation::progressAt(double t) const {
    auto p = positionAt(*this, t);
    if (!p) return std::nullopt;
    double fraction = p->inCycle / effectiveDuration();
    // Easing comes after mirroring, so the backward half retraces the same eased values in
    // reverse.
    if (timingFunction_) fraction = timingFunction_->evaluate(fraction);
    return fraction;
}

std::optional<double> Animation::cycleTimeAt(double t) const {
    auto f = progressAt(t);
    if (!f) return std::nullopt;
    return *f * effectiveDuration();
}

long Animation::cycleIndexAt(double t) const {
    auto p = positionAt(*this, t);
    // Yields 0 also when nothing is shown, so the index alone does not tell a first cycle from an
    // invisible animation; progressAt does.
    return p ? p->cycle : 0;
}

bool Animation::hasEndedAt(double t) const {
    double active = activeDuration();
    if (std::isinf(active)) return false;
    return t >= active - kEpsilon;
}

// --- PropertyAnimation ---

AnimationValue PropertyAnimation::cycleDelta(const AnimationValue&) const { return AnimationValue(); }

namespace {

// a - b, for the value kinds that subtract.
AnimationValue subtract(const AnimationValue& a, const AnimationValue& b) {
    // With nothing to take away, a is the whole difference. A pair of different kinds ends the
    // same way, at the last return.
    if (isNone(b)) return a;
    if (const double* x = std::get_if<double>(&a))
        if (const double* y = std::get_if<double>(&b)) return *x - *y;
    if (const Point* x = std::get_if<Point>(&a))
        if (const Point* y = std::get_if<Point>(&b)) return Point{x->x - y->x, x->y - y->y};
    if (const Size* x = std::get_if<Size>(&a))
        if (const Size* y = std::get_if<Size>(&b)) return Size{x->width - y->width, x->height - y->height};
    if (const Rect* x = std::get_if<Rect>(&a))
        if (const Rect* y = std::get_if<Rect>(&b))
            return Rect(x->origin.x - y->origin.x, x->origin.y - y->origin.y, x->size.width - y->size.width,
                        x->size.height - y->size.height);
    // Transforms combine by multiplication, so the difference is the inverse of b concatenated
    // with a, not an entry-by-entry subtraction.
    if (const Transform3D* x = std::get_if<Transform3D>(&a))
        if (const Transform3D* y = std::get_if<Transform3D>(&b)) return y->inverted().concat(*x);
    if (const Color* x = std::get_if<Color>(&a))
        if (const Color* y = std::get_if<Color>(&b))
            return Color{x->red - y->red, x->green - y->green, x->blue - y->blue, x->alpha - y->alpha};
    return a;
}

}  // namespace

// --- BasicAnimation ---

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
}

// Copies the whole object, including the didStart and didStop handlers, so the copy reports to the
// same callbacks.
std::shared_ptr<Animation> BasicAnimation::copy() const { return std::make_shared<BasicAnimation>(*this); }

namespace {

// Picks the start and end values; the order of the tests matters, as by is ignored once from and
// to are both set. For numbers, to 15 with by 5 gives 10 and 15.
std::pair<AnimationValue, AnimationValue> ends(const AnimationValue& from, const AnimationValue& to,
                                               const AnimationValue& by, const AnimationValue& model) {
    bool f = !isNone(from), t = !isNone(to), b = !isNone(by);
    if (f && t) return {from, to};
    if (f && b) return {from, add(from, by)};
    if (b && t) return {subtract(to, by), to};
    if (f) return {from, model};
    if (t) return {model, to};
    if (b) return {model, add(model, by)};
    return {model, model};
}

}  // namespace

AnimationValue BasicAnimation::valueAt(double progress, const AnimationValue& model) const {
    // The ends are worked out on each call, so an end taken from the model follows later changes
    // of the model value.
    auto [a, b] = ends(from_, to_, by_, model);
    return interpolate(a, b, progress);
}

AnimationValue BasicAnimation::cycleDelta(const AnimationValue& model) const {
    auto [a, b] = ends(from_, to_, by_, model);
    return subtract(b, a);
}

// --- KeyframeAnimation ---

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<KeyframeAnimation>(std::move(keyPath));
}

std::shared_ptr<Animation> KeyframeAnimation::copy() const { return std::make_shared<KeyframeAnimation>(*this); }

// Finds the two values around p and interpolates between them. Without values the model shows
// through, and a single value holds throughout; past these two exits n is at least 2, which the
// even spread's division by n - 1 relies on.
AnimationValue KeyframeAnimation::valueAt(double p, const AnimationValue& model) const {
    size_t n = values_.size();
    if (n == 0) return model;
    if (n == 1) return values_[0];

    // Key times: as given when there is one per value and they rise within 0..1;
    // else evenly spread (paced: by the distance between the values).
    std::vector<double> times;
    // Equal neighbouring times are accepted and make a jump: with 0, 0.5, 0.5, 1 the second value
    // is reached at 0.5 and the third takes over just after it.
    bool valid = keyTimes_.size() == n;
    for (size_t i = 0; valid && i < n; ++i)
        if (keyTimes_[i] < 0 || keyTimes_[i] > 1 || (i > 0 && keyTimes_[i] < keyTimes_[i - 1])) valid = false;
    if (mode_ == CalculationMode::Paced) {
        std::vector<double> acc(n, 0);
        for (size_t i = 1; i < n; ++i) acc[i] = acc[i - 1] + distance(values_[i - 1], values_[i]);
        // When all values coincide the total distance is 0 and cannot be divided by; times stays
        // empty and the even spread below steps in.
        if (acc.back() > 0) {
            for (size_t i = 0; i < n; ++i) times.push_back(acc[i] / acc.back());
        }
    } else if (valid) {
        times = keyTimes_;
    }
    if (times.empty())
        for (size_t i = 0; i < n; ++i) times.push_back(static_cast<double>(i) / (n - 1));

    if (mode_ == CalculationMode::Discrete) {
        size_t index = 0;
        // Keeps the last key time reached, so among equal times the later value wins. Before the
        // first key time, index 0 holds.
        for (size_t i = 0; i < n; ++i)
            if (times[i] <= p + kEpsilon) index = i;
        return values_[index];
    }
    // Key times need not span 0..1: with times from 0.2 to 0.8 the first value holds up to 0.2 and
    // the last from 0.8 on.
    if (p <= times.front()) return values_.front();
    if (p >= times.back()) return values_.back();
    // Stops at the segment whose end is not before p, and never beyond the last one. With times 0,
    // 0.5, 1 and p = 0.75, seg is 1 and local is 0.5.
    size_t seg = 0;
    while (seg + 2 < n && p > times[seg + 1]) ++seg;
    double span = times[seg + 1] - times[seg];
    double local = span > 0 ? (p - times[seg]) / span : 1;
    // Paced mode skips the segment curves, which would upset its constant rate.
    if (mode_ != CalculationMode::Paced && seg < timingFunctions_.size())
        local = timingFunctions_[seg].evaluate(local);
    return interpolate(values_[seg], values_[seg + 1], local);
}

AnimationValue KeyframeAnimation::cycleDelta(const AnimationValue&) const {
    if (values_.size() < 2) return AnimationValue();
    // Only the outer values count: 0, 30, 10 gives a step of 10 per cycle.
    return subtract(values_.back(), values_.front());
}

// --- AnimationGroup ---

std::shared_ptr<AnimationGroup> AnimationGroup::animation() { return std::make_shared<AnimationGroup>(); }

std::shared_ptr<Animation> AnimationGroup::copy() const {
    // The copy constructor duplicates only the pointers, so at this point both groups share their
    // children. Replacing the list with copies separates them; nested groups are handled by the
    // virtual copy(), and null entries are dropped.
    auto group = std::make_shared<AnimationGroup>(*this);
    std::vector<std::shared_ptr<Animation>> children;
    for (auto& a : animations_)
        if (a) children.push_back(a->copy());
    group->animations_ = std::move(children);
    return group;
}

}  // namespace platform::ui
