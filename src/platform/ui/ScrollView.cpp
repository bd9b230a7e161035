/*
 * Scrolls content by moving the origin of the view's bounds: drags, wheel steps, glides and
 * animations all end in applyOffset(), which moves the bounds and then informs the refresh control
 * and the delegate. One repeating timer drives whatever motion_ names, and tick() works out each
 * step from the time that has passed; endMotion() clears that state and stops the timer. The range
 * comes from content size, insets and bounds, computed afresh on each use. Recognisers, timer and
 * delayed hiding hold the view weakly, so they work only for a view owned by a shared_ptr.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/RefreshControl.h"

namespace platform::ui {

namespace {

// Sets only how often a motion is redrawn. Its speed does not depend on this, as tick() measures
// the real time between calls.
constexpr double kTickInterval = 1.0 / 60.0;
constexpr double kRubberBandFactor = 0.5;
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorMargin = 2.5;
constexpr double kIndicatorMinimumLength = 7;
constexpr double kIndicatorFadeDuration = 0.2;
// The key of the delayed hiding request. Scheduling and cancelling must use the same one, or an
// outdated request would still fire.
const char* const kHideIndicatorsSelector = "hideScrollIndicators";

// If lo were above hi, lo would win.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// Sees every touch that goes down in the scroll view first: when the content
// glides, it stops it and keeps the touch from the content (it recognises and
// so cancels the touch in the view); otherwise it fails at once. The drag may
// go on with the same touch.
class StopRecognizer : public GestureRecognizer {
public:
    explicit StopRecognizer(std::function<bool(const StopRecognizer&)> stop) : stop_(std::move(stop)) {}
    const char* className() const override { return "ScrollStopRecognizer"; }

protected:
    void touchesBegan(const TouchSet&, const Event&) override {
        setState(stop_ && stop_(*this) ? GestureRecognizerState::Recognized : GestureRecognizerState::Failed);
    }

private:
    std::function<bool(const StopRecognizer&)> stop_;
};

// Lets the stop recogniser and the drag work on the same touch.
class StopAndDragTogether : public GestureRecognizerDelegate {
public:
    // Agrees to every pairing, but it is set as the delegate of the stop recogniser only, so it
    // does not speak for the drag towards other recognisers.
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        return true;
    }
};

// Turns a raw offset, as far as the fingers have pulled, into the one shown. Past an end only half
// of the excess counts: in a range of 0 to 100, raw -40 shows as -20 and raw 130 as 115. Without
// bouncing the result stops at the end.
double band(double raw, double lo, double hi, bool bounces) {
    if (raw < lo) return bounces ? lo - (lo - raw) * kRubberBandFactor : lo;
    if (raw > hi) return bounces ? hi + (raw - hi) * kRubberBandFactor : hi;
    return raw;
}

// The inverse of band() with bouncing on: in a range of 0 to 100, -20 goes back to -40. Both must
// use the same factor, or a stroke that starts on stretched content would make it jump.
double unband(double offset, double lo, double hi) {
    if (offset < lo) return lo - (lo - offset) / kRubberBandFactor;
    if (offset > hi) return hi + (offset - hi) / kRubberBandFactor;
    return offset;
}

// The glide's loss of speed per second: a glide starting at v points per
// second covers (v − kMinimumGlideSpeed) / kGlideDecay points before it stops.
const double kGlideDecay = -std::log(ScrollView::kDecelerationRate) * 1000;

double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

// The recognisers cannot be installed yet, because weak_from_this() is empty until a shared_ptr
// owns the object.
ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

// Delayed requests are filed under the raw pointer, so they are withdrawn before the address
// becomes invalid.
ScrollView::~ScrollView() {
    if (timer_) timer_->invalidate();
    RunLoop::main().cancelPreviousPerformRequests(this);
}

// Creates the recognisers and the indicator bars once, as soon as a shared_ptr owns the view.
// Several entry points call it, since none of them is sure to come first; later calls find the
// members set and do nothing.
void ScrollView::installRecognizer() {
    if (weak_from_this().expired()) return;
    if (!pan_) {
        std::weak_ptr<View> weak = weak_from_this();
        pan_ = PanGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (self) self->handlePan(static_cast<PanGestureRecognizer&>(r));
        });
        // Touches reach the content until the drag begins; then it is cancelled.
        addGestureRecognizer(pan_);
        stopDelegate_ = std::make_shared<StopAndDragTogether>();
        // Decides at touch-down whether the touch is used up by stopping the content. The flag is
        // cleared first, so it describes the latest touch only. A touchpad stroke sets neither
        // decelerating_ nor animating_ and is therefore not stopped this way. The motion ends
        // without telling the delegate.
        stop_ = std::make_shared<StopRecognizer>([weak](const StopRecognizer& recognizer) {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self) return false;
            self->touchStoppedScrolling_ = false;
            if (!(self->decelerating_ || self->animating_)) return false;
            if (!self->touchStopsScrolling(recognizer.locationInView(self.get()))) return false;
            self->endMotion(false);
            self->touchStoppedScrolling_ = true;
            return true;
        });
        stop_->setDelegate(stopDelegate_);
        addGestureRecognizer(stop_);
    }
    if (!verticalIndicator_) {
        for (ViewRef* slot : {&verticalIndicator_, &horizontalIndicator_}) {
            auto bar = std::make_shared<View>();
            bar->setBackgroundColor(Color::rgba(0, 0, 0, 0.35));
            bar->layer()->setCornerRadius(kIndicatorThickness / 2);
            bar->setUserInteractionEnabled(false);
            bar->setAlpha(0);
            setAccessibilityElementsHidden(*bar, true);
            *slot = bar;
            addSubview(bar);
        }
        updateIndicators();
    }
}

const std::shared_ptr<PanGestureRecognizer>& ScrollView::panGestureRecognizer() {
    installRecognizer();
    return pan_;
}

void ScrollView::didMoveToWindow() { installRecognizer(); }

// The bars are placed relative to the bounds, so a change of size has to place them again.
void ScrollView::layoutSubviews() {
    installRecognizer();
    updateIndicators();
}

// The offset is left as it is, even if it now lies outside the new range;
// scrollGeometryDidChange() runs only on a real change.
void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    updateIndicators();
    scrollGeometryDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
    if (insets == contentInset_) return;
    contentInset_ = insets;
    updateIndicators();
    scrollGeometryDidChange();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& insets) {
    indicatorInsets_ = insets;
    updateIndicators();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    // Before the recogniser exists the flag alone is enough, as gestureRecognizerShouldBegin()
    // checks it too. Offsets set by code still work while scrolling is disabled.
    if (pan_) pan_->setEnabled(enabled);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// The far end of the range, never below the near end, so content shorter than the view has a range
// of a single point. For a view 568 high without insets, content 1000 high gives 432, while
// content 400 high gives max(0, -168) = 0. clamped() relies on this order.
Point ScrollView::maximumContentOffset() const {
    const Size size = bounds().size;
    const Point lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + contentInset_.right - size.width),
            std::max(lo.y, contentSize_.height + contentInset_.bottom - size.height)};
}

Point ScrollView::clamped(Point offset) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {clampTo(offset.x, lo.x, hi.x), clampTo(offset.y, lo.y, hi.y)};
}

Point ScrollView::rubberBanded(Point offset) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {band(offset.x, lo.x, hi.x, bounces_), band(offset.y, lo.y, hi.y, bounces_)};
}

// Insets count as content. Content that fits can still be pulled when alwaysBounceVertical_ is
// set, but only while bouncing is on at all.
bool ScrollView::canScrollVertically() const {
    return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height ||
           (bounces_ && alwaysBounceVertical_);
}

bool ScrollView::canScrollHorizontally() const {
    return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width ||
           (bounces_ && alwaysBounceHorizontal_);
}

// The old control is detached while it is still held, before the new one is attached. Null just
// removes the old one.
void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_ == control) return;
    if (refreshControl_) refreshControl_->detach(*this);
    refreshControl_ = std::move(control);
    if (refreshControl_) refreshControl_->attach(*this);
}

// Returns early on an unchanged offset, so nobody is told of a scroll that did not happen. Bounds
// and indicators are updated before the calls that follow, and the delegate comes last, so it sees
// the finished state. The offset is not clamped: rubber banding needs values outside the range.
void ScrollView::applyOffset(Point offset) {
    if (offset == contentOffset()) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    updateIndicators();
    if (refreshControl_) refreshControl_->scrollViewDidScroll(*this);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

// An immediate jump first ends any running motion, or the next tick would overwrite the new
// offset. The offset is taken as given, without clamping; callers that need it in range clamp it
// themselves, as scrollRectToVisible() does.
void ScrollView::setContentOffset(Point offset, bool animated) {
    if (animated) {
        if (offset == contentOffset()) return;
        animateTo(offset, kScrollAnimationDuration, Motion::Animation);
        return;
    }
    endMotion(false);
    applyOffset(offset);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect b = bounds();
    const Rect visible = insetRect(b, contentInset_);
    Point target = b.origin;
    // Finds the smallest move along one axis. A rectangle that is too long, or that starts before
    // the visible part, is aligned at its start; one that ends beyond it is aligned at its end.
    // With 0 to 100 visible at offset 0, a rectangle from 80 to 130 gives 0 + (130 - 100) = 30.
    auto axis = [](double lo, double hi, double rlo, double rhi, double current) {
        if (rhi - rlo > hi - lo || rlo < lo) return current + (rlo - lo);
        if (rhi > hi) return current + (rhi - hi);
        return current;
    };
    target.x = axis(visible.minX(), visible.maxX(), rect.minX(), rect.maxX(), b.origin.x);
    target.y = axis(visible.minY(), visible.maxY(), rect.minY(), rect.maxY(), b.origin.y);
    target = clamped(target);
    if (target == b.origin) return;
    setContentOffset(target, animated);
}

void ScrollView::scrollToTop(bool animated) {
    if (!scrollsToTop_) return;
    // The delegate may refuse; without a delegate the scroll goes ahead.
    if (auto d = delegate())
        if (!d->scrollViewShouldScrollToTop(*this)) return;
    setContentOffset({contentOffset().x, minimumContentOffset().y}, animated);
    if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
}

void ScrollView::scrollToBottom(bool animated) {
    setContentOffset({contentOffset().x, maximumContentOffset().y}, animated);
}

void ScrollView::stopScrolling() { endMotion(false); }

// --- The mouse wheel and the touchpad ---

bool ScrollView::scrollWheel(Point steps, bool continuous) {
    // False means the step was not used: scrolling is off, a drag has control of the offset, or
    // the content cannot move along the axis of the step. At the end of the range a step still
    // counts as used.
    if (!scrollEnabled_ || dragging_) return false;
    const Point delta{canScrollHorizontally() ? steps.x * kWheelStepDistance : 0,
                      canScrollVertically() ? steps.y * kWheelStepDistance : 0};
    if (delta.x == 0 && delta.y == 0) return false;
    // A stroke under way stays one, whatever size its steps have.
    if (continuous || motion_ == Motion::WheelStroke)
        wheelStroke(delta);
    else
        wheelNotches(delta);
    return true;
}

void ScrollView::wheelNotches(Point delta) {
    // During a glide a further notch only adds speed, so the delegate hears of the start once per
    // glide and not once per notch.
    if (motion_ != Motion::Glide) {
        // From rest, or taking over an animation or a spring back where it stands.
        endMotion(false);
        velocity_ = {};
        decelerating_ = true;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        startMotion(Motion::Glide);
    }
    // Each notch adds the speed that alone glides it its distance; a turn the
    // other way first stops the glide.
    const auto add = [](double& v, double d) {
        if (d == 0) return;
        if (sign(v) != sign(d)) v = 0;
        // The inverse of the glide's distance formula. If the decay were 2 per second and the
        // minimum speed 10, a notch of 50 points would give 50 * 2 + 10 = 110, and (110 - 10) / 2
        // is 50 points again. Without the minimum term each notch would fall short, as the glide
        // stops at that speed and not at zero.
        v += d * kGlideDecay + sign(d) * kMinimumGlideSpeed;
    };
    add(velocity_.x, delta.x);
    add(velocity_.y, delta.y);
}

// Follows the fingers directly. The timer runs meanwhile only so that tick() can notice the pause
// that ends the stroke.
void ScrollView::wheelStroke(Point delta) {
    const double now = RunLoop::main().now();
    if (motion_ != Motion::WheelStroke) {
        // The stroke adds its steps to a raw offset, so content that is already stretched has to
        // be converted back first.
        wheelRaw_ = unbanded(contentOffset());
        endMotion(false);
        velocity_ = {};
        startMotion(Motion::WheelStroke);
    } else {
        // The fingers' speed, smoothed over the last steps: the glide's start.
        const double dt = std::max(now - lastWheelEvent_, 1.0 / 240);
        velocity_ = {(velocity_.x + delta.x / dt) / 2, (velocity_.y + delta.y / dt) / 2};
    }
    lastWheelEvent_ = now;
    // Held at the stretch limit, so that the way back starts at once.
    wheelRaw_ = unbanded(wheelBanded({wheelRaw_.x + delta.x, wheelRaw_.y + delta.y}));
    showIndicators();
    applyOffset(wheelBanded(wheelRaw_));
}

// The fingers left the touchpad: the content springs back into its range, or
// glides on with their speed.
void ScrollView::endWheelStroke() {
    // Stretched content must return even when the fingers were slow, so being outside the range
    // counts apart from the speed.
    const bool outside = clamped(contentOffset()) != contentOffset();
    const bool glide = decelerationEnabled_ && std::hypot(velocity_.x, velocity_.y) > kMinimumGlideSpeed;
    if (!outside && !glide) {
        endMotion(false);
        return;
    }
    decelerate(outside);
}

// Without bouncing the shown offset is the raw one, so there is nothing to undo.
Point ScrollView::unbanded(Point offset) const {
    if (!bounces_) return offset;
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {unband(offset.x, lo.x, hi.x), unband(offset.y, lo.y, hi.y)};
}

// Rubber banding as for a drag, but with a fixed limit to the stretch on both sides.
Point ScrollView::wheelBanded(Point raw) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const Point banded = rubberBanded(raw);
    return {clampTo(banded.x, lo.x - kWheelStretchLimit, hi.x + kWheelStretchLimit),
            clampTo(banded.y, lo.y - kWheelStretchLimit, hi.y + kWheelStretchLimit)};
}

// --- Dragging ---

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer != pan_.get()) return View::gestureRecognizerShouldBegin(recognizer);
    if (!scrollEnabled_) return false;
    const bool vertical = canScrollVertically(), horizontal = canScrollHorizontally();
    const Point t = pan_->translationInView(this);
    if (vertical && !horizontal) return std::fabs(t.y) >= std::fabs(t.x);
    if (horizontal && !vertical) return std::fabs(t.x) >= std::fabs(t.y);
    return vertical || horizontal;
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
    case GestureRecognizerState::Began: {
        // The old motion has to end before the start offset is read, or its ticks would go on
        // moving the content under the finger. Falling through applies the distance the finger
        // covered before the drag was recognised.
        endMotion(false);
        dragging_ = true;
        dragStartOffset_ = contentOffset();
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        showIndicators();
        [[fallthrough]];
    }
    case GestureRecognizerState::Changed: {
        const Point t = pan.translationInView(this);
        // Each step starts again from the offset at the beginning and the whole translation, so
        // rounding and banding do not add up. Content moves with the finger, hence the minus: a
        // finger 30 points down lowers the offset by 30.
        Point raw = dragStartOffset_;
        if (canScrollHorizontally()) raw.x -= t.x;
        if (canScrollVertically()) raw.y -= t.y;
        showIndicators();
        applyOffset(rubberBanded(raw));
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        dragging_ = false;
        // A refresh that started during the drag keeps its room above the
        // content, so the spring back ends with the control in view.
        if (refreshControl_) refreshControl_->scrollViewWillEndDragging(*this);
        Point v = pan.velocityInView(this);
        velocity_ = {canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
        // Checked after the refresh control has had its turn, because a changed inset moves the
        // range. A cancelled drag never glides, but stretched content still springs back.
        const bool outside = clamped(contentOffset()) != contentOffset();
        const bool glide = decelerationEnabled_ && pan.state() == GestureRecognizerState::Ended &&
                           std::hypot(velocity_.x, velocity_.y) > kMinimumGlideSpeed;
        const bool willDecelerate = outside || glide;
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
        if (!willDecelerate) {
            scheduleIndicatorHide();
            break;
        }
        decelerate(outside);
        break;
    }
    default:
        break;
    }
}

// --- Motion on the timer ---

// After a drag or a touchpad stroke: content outside its range springs back,
// other content glides on with the velocity.
void ScrollView::decelerate(bool outside) {
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    if (outside)
        animateTo(clamped(contentOffset()), kScrollAnimationDuration, Motion::SpringBack);
    else
        startMotion(Motion::Glide);
}

void ScrollView::startMotion(Motion motion) {
    motion_ = motion;
    animating_ = motion == Motion::Animation;
    // Both clocks start now, so the first tick does not count time from before the motion. A timer
    // that is already running is kept, as when a stroke turns into a glide.
    motionStart_ = lastTick_ = RunLoop::main().now();
    showIndicators();
    if (!timer_) {
        std::weak_ptr<View> weak = weak_from_this();
        timer_ = RunLoop::main().scheduleTimer(kTickInterval, true, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->tick();
        });
    }
}

void ScrollView::animateTo(Point target, double duration, Motion motion) {
    // endMotion() clears decelerating_, so it is saved and restored: a glide that turns into a
    // spring back stays one deceleration, and the delegate is told of its end once.
    const bool wasDecelerating = decelerating_;
    endMotion(false);
    decelerating_ = wasDecelerating || motion == Motion::SpringBack;
    motionFrom_ = contentOffset();
    motionTo_ = target;
    motionDuration_ = duration;
    startMotion(motion);
}

void ScrollView::tick() {
    const double now = RunLoop::main().now();
    const double dt = now - lastTick_;
    lastTick_ = now;
    switch (motion_) {
    case Motion::None:
        endMotion(false);
        return;
    case Motion::WheelStroke:
        if (now - lastWheelEvent_ >= kWheelStrokeGap) endWheelStroke();
        return;
    case Motion::Animation:
    case Motion::SpringBack: {
        // A duration of zero or less counts as finished at once, which avoids the division.
        // Capping at 1 makes a late tick land on the target instead of beyond it.
        const double t = motionDuration_ > 0 ? std::min(1.0, (now - motionStart_) / motionDuration_) : 1.0;
        const TimingFunction curve =
            motion_ == Motion::Animation ? TimingFunction::easeInEaseOut() : TimingFunction::easeOut();
        const double e = curve.evaluate(t);
        applyOffset({motionFrom_.x + (motionTo_.x - motionFrom_.x) * e,
                     motionFrom_.y + (motionTo_.y - motionFrom_.y) * e});
        if (t >= 1) endMotion(true);
        return;
    }
    case Motion::Glide: {
        // Moves at the speed from before this step and then reduces it. The rate is per
        // millisecond, so raising it to the elapsed milliseconds gives the same slowing at any
        // tick length.
        Point next{contentOffset().x + velocity_.x * dt, contentOffset().y + velocity_.y * dt};
        const double keep = std::pow(kDecelerationRate, dt * 1000);
        velocity_ = {velocity_.x * keep, velocity_.y * keep};
        const Point inside = clamped(next);
        if (inside != next) {
            if (bounces_) {
                // Shows the overshoot first, so that the spring back starts from beyond the end.
                // Without bouncing the content stops exactly at the end.
                applyOffset(next);
                animateTo(inside, kScrollAnimationDuration, Motion::SpringBack);
            } else {
                applyOffset(inside);
                endMotion(true);
            }
            return;
        }
        applyOffset(next);
        if (std::hypot(velocity_.x, velocity_.y) < kMinimumGlideSpeed) endMotion(true);
        return;
    }
    }
}

// The state is copied and cleared before the delegate is called, so the delegate can start a new
// motion from its callback without having it wiped. With notify false, a motion that was
// interrupted or replaced ends silently. An animation reports its own end, even if decelerating_
// was carried over into it.
void ScrollView::endMotion(bool notify) {
    const Motion motion = motion_;
    const bool wasDecelerating = decelerating_;
    motion_ = Motion::None;
    animating_ = false;
    decelerating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    // Nothing was running, so there is no end to report and no hiding to schedule.
    if (motion == Motion::None && !wasDecelerating) return;
    scheduleIndicatorHide();
    if (!notify) return;
    if (auto d = delegate()) {
        if (motion == Motion::Animation) {
            d->scrollViewDidEndScrollingAnimation(*this);
        } else if (wasDecelerating) {
            d->scrollViewDidEndDecelerating(*this);
        }
    }
}

// --- Indicators ---

void ScrollView::showIndicators() {
    installRecognizer();
    if (!verticalIndicator_) return;
    // A hiding request still pending from an earlier motion would otherwise fade the bars in the
    // middle of this one.
    RunLoop::main().cancelPreviousPerformRequests(this, kHideIndicatorsSelector, Value());
    indicatorsShown_ = true;
    // Content added later would otherwise cover the bars.
    bringSubviewToFront(verticalIndicator_.get());
    bringSubviewToFront(horizontalIndicator_.get());
    updateIndicators();
}

void ScrollView::flashScrollIndicators() {
    showIndicators();
    scheduleIndicatorHide();
}

void ScrollView::scheduleIndicatorHide() {
    if (!indicatorsShown_) return;
    std::weak_ptr<View> weak = weak_from_this();
    // Replaces an earlier request, so the delay counts from the latest call.
    RunLoop::main().cancelPreviousPerformRequests(this, kHideIndicatorsSelector, Value());
    RunLoop::main().performAfterDelay(this, kHideIndicatorsSelector, Value(), kIndicatorHideDelay, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        // If the content is moving again the bars stay; the end of that drag or motion schedules a
        // new hiding.
        if (!self || self->dragging_ || self->motion_ != Motion::None) return;
        self->indicatorsShown_ = false;
        // The fade holds the bars themselves, so it does not need the scroll view to stay alive.
        const ViewRef vertical = self->verticalIndicator_, horizontal = self->horizontalIndicator_;
        View::animateWithDuration(kIndicatorFadeDuration, 0, ViewAnimationOption::BeginFromCurrentState, [=] {
            vertical->setAlpha(0);
            horizontal->setAlpha(0);
        });
    });
}

void ScrollView::updateIndicators() {
    if (!verticalIndicator_) return;
    const Rect b = bounds();
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Bars must follow the content at once, even when the offset is changed inside someone's
    // animation block.
    View::performWithoutAnimation([&] {
        // Vertical bar along the right edge.
        const double trackTop = b.minY() + contentInset_.top + indicatorInsets_.top + kIndicatorMargin;
        const double trackBottom = b.maxY() - contentInset_.bottom - indicatorInsets_.bottom - kIndicatorMargin;
        const double track = std::max(0.0, trackBottom - trackTop);
        const double visibleHeight = b.height() - contentInset_.top - contentInset_.bottom;
        const bool vertical = showsVertical_ && contentSize_.height > visibleHeight && contentSize_.height > 0;
        if (vertical) {
            // The bar takes the same share of the track as the visible part takes of the content.
            // A view 568 high on content 1136 high, without insets, has a track of 563 and a bar
            // of 281.5. At offset 284, half of the range, the bar starts 2.5 + 281.5 * 0.5 =
            // 143.25 below the top of the view. The minimum keeps it visible on very long content.
            const double length = std::max(kIndicatorMinimumLength, track * visibleHeight / contentSize_.height);
            // Clamped so that the bar rests at the end of its track while the content is
            // stretched.
            const double fraction = hi.y > lo.y ? clampTo((b.minY() - lo.y) / (hi.y - lo.y), 0, 1) : 0;
            verticalIndicator_->setFrame(Rect(b.maxX() - indicatorInsets_.right - kIndicatorMargin - kIndicatorThickness,
                                              trackTop + (track - length) * fraction, kIndicatorThickness, length));
        }
        // A bar with nothing to scroll is hidden even while indicators are shown; its frame is
        // then left as it was.
        verticalIndicator_->setAlpha(indicatorsShown_ && vertical ? 1 : 0);
        // Horizontal bar along the bottom edge.
        const double trackLeft = b.minX() + contentInset_.left + indicatorInsets_.left + kIndicatorMargin;
        const double trackRight = b.maxX() - contentInset_.right - indicatorInsets_.right - kIndicatorMargin;
        const double htrack = std::max(0.0, trackRight - trackLeft);
        const double visibleWidth = b.width() - contentInset_.left - contentInset_.right;
        const bool horizontal = showsHorizontal_ && contentSize_.width > visibleWidth && contentSize_.width > 0;
        if (horizontal) {
            const double length = std::max(kIndicatorMinimumLength, htrack * visibleWidth / contentSize_.width);
            // Mirrors the vertical case with width and x; the check on the range avoids dividing
            // by zero.
            const double fraction = hi.x > lo.x ? clampTo((b.minX() - lo.x) / (hi.x - lo.x), 0, 1) : 0;
            horizontalIndicator_->setFrame(Rect(trackLeft + (htrack - length) * fraction,
                                                b.maxY() - indicatorInsets_.bottom - kIndicatorMargin - kIndicatorThickness,
                                                length, kIndicatorThickness));
        }
        horizontalIndicator_->setAlpha(indicatorsShown_ && horizontal ? 1 : 0);
    });
}

}  // namespace platform::ui
