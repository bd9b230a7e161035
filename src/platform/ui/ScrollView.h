// ScrollView: a view whose bounds origin is a movable window onto a larger
// content area. The content offset is the bounds origin; the content size and
// the content insets give how far it may move. A drag (its own pan recogniser)
// moves the content, past the edges with a rubber band when it bounces; when
// the finger lifts, the content glides on with the drag's velocity and slows
// down (deceleration, the phone's normal rate), and content pulled past an edge
// springs back. Animated offset changes and gliding run on a 60 Hz timer of the
// main run loop, moving the offset step by step and telling the delegate of
// every step, so tests drive them exactly with the virtual clock.
//
// A touch that goes down while the content glides stops it and goes no further
// (it does not reach the content; a recogniser of the scroll view takes it). A drag only begins along a direction the
// content can move in (vertical only when it is no wider than the view), so a
// sideways stroke over a vertical list is left to other recognisers.
//
// A desktop's mouse wheel and touchpad move the content too (scrollWheel,
// which the window hands the wheel events of the pointer's place): a notch of
// the wheel sets the content gliding by about kWheelStepDistance, with the
// same deceleration as after a flick, and notches in quick succession add up
// to a faster glide; a touchpad's stream of fractional steps moves the content
// with the fingers and lets it glide on once the stream stops. Past an edge
// either springs back, as a flick does.
//
// Scroll indicators are thin bars at the right and bottom edges, shown while
// the offset moves and faded out shortly after.
//
// Main thread only. The delegate is held weakly.
#pragma once

#include <memory>

#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/View.h"

namespace platform::ui {

class RefreshControl;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View, public Accessible {
public:
    // Duration of animated offset changes.
    static constexpr double kScrollAnimationDuration = 0.3;
    // Velocity kept per millisecond while gliding.
    static constexpr double kDecelerationRate = 0.998;
    // Below this speed (points per second) gliding stops.
    static constexpr double kMinimumGlideSpeed = 10;
    // How long indicators stay after the offset stopped moving.
    static constexpr double kIndicatorHideDelay = 0.5;
    // How far one notch of a mouse wheel moves the content, in points.
    static constexpr double kWheelStepDistance = 40;
    // A touchpad's scroll has ended when no step came for this long.
    static constexpr double kWheelStrokeGap = 0.06;
    // How far a touchpad may pull the content past an edge.
    static constexpr double kWheelStretchLimit = 60;

    explicit ScrollView(const Rect& frame = Rect());
    ~ScrollView() override;
    const char* className() const override { return "ScrollView"; }

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset) { setContentOffset(offset, false); }
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets);

    // The range the offset rests in (drags may pull past it while bouncing).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    // Drags move short content too (with the rubber band).
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    // Gliding after a drag (on by default).
    bool isDecelerationEnabled() const { return decelerationEnabled_; }
    void setDecelerationEnabled(bool enabled) { decelerationEnabled_ = enabled; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }

    // A finger is down and has moved the content.
    bool isDragging() const { return dragging_; }
    // The content glides (or springs back) after a drag.
    bool isDecelerating() const { return decelerating_; }
    // The offset moves by an animation of setContentOffset/scrollRectToVisible.
    bool isScrollAnimating() const { return animating_; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Moves the least so that the rectangle (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The phone's tap on the status bar: to the top when allowed.
    void scrollToTop(bool animated);
    void scrollToBottom(bool animated);
    // Shows the indicators for a moment.
    void flashScrollIndicators();
    // Stops gliding and offset animations where they are.
    void stopScrolling();
    // A mouse wheel or touchpad over the view, in wheel notches along each
    // axis (positive towards the content's end: the content moves up or
    // left). `continuous`: a touchpad's fractional steps, which the content
    // follows at once; otherwise each notch starts or speeds up a glide.
    // Steps along an axis the content cannot move in are dropped; false when
    // nothing is left (the caller may offer them to an outer scroll view), or
    // while scrolling is off or a finger drags.
    bool scrollWheel(Point steps, bool continuous);

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer();

    // Pull to refresh: the control sits above the content; pulling the content
    // down far enough starts it (see RefreshControl.h).
    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    // The indicator bars (tests; never null once the view is in a tree).
    const ViewRef& verticalScrollIndicator() const { return verticalIndicator_; }
    const ViewRef& horizontalScrollIndicator() const { return horizontalIndicator_; }
    bool areScrollIndicatorsVisible() const { return indicatorsShown_; }

    void layoutSubviews() override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void didMoveToWindow() override;

protected:
    // Accessibility: scroll views are containers, not elements, unless told.
    bool fallbackIsAccessibilityElement() const override { return false; }

    // Called after every change of the offset, before the delegate hears of it;
    // subclasses place content there (the table view its visible rows).
    virtual void contentOffsetDidChange() {}
    // Called when the content size or insets changed.
    virtual void scrollGeometryDidChange() {}
    // Whether a touch going down at the point (content coordinates) stops
    // the gliding content; what stays put over the content (a pinned header)
    // lets its touches through instead.
    virtual bool touchStopsScrolling(Point location) const {
        (void)location;
        return true;
    }
    // True once after a touch stopped gliding content: that touch selects
    // nothing.
    bool takeTouchThatStoppedScrolling() {
        const bool stopped = touchStoppedScrolling_;
        touchStoppedScrolling_ = false;
        return stopped;
    }

private:
    enum class Motion { None, Animation, Glide, SpringBack, WheelStroke };

    void installRecognizer();
    void handlePan(PanGestureRecognizer& pan);
    void applyOffset(Point offset);
    Point clamped(Point offset) const;
    Point rubberBanded(Point offset) const;
    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    void startMotion(Motion motion);
    void decelerate(bool outside);
    void tick();
    void endMotion(bool notify);
    void animateTo(Point target, double duration, Motion motion);
    void wheelNotches(Point delta);
    void wheelStroke(Point delta);
    void endWheelStroke();
    // The offset a drag or stroke would reach without the rubber band, and back.
    Point unbanded(Point offset) const;
    Point wheelBanded(Point raw) const;
    void showIndicators();
    void scheduleIndicatorHide();
    void updateIndicators();

    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool decelerationEnabled_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool animating_ = false;
    bool indicatorsShown_ = false;
    bool touchStoppedScrolling_ = false;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<GestureRecognizer> stop_;
    std::shared_ptr<GestureRecognizerDelegate> stopDelegate_;
    std::shared_ptr<RefreshControl> refreshControl_;
    Point dragStartOffset_;
    ViewRef verticalIndicator_;
    ViewRef horizontalIndicator_;

    Motion motion_ = Motion::None;
    TimerRef timer_;
    double motionStart_ = 0;
    double motionDuration_ = 0;
    double lastTick_ = 0;
    Point motionFrom_;
    Point motionTo_;
    Point velocity_;  // of the offset, points per second
    Point wheelRaw_;  // a touchpad stroke's offset before the rubber band
    double lastWheelEvent_ = 0;
};

}  // namespace platform::ui
