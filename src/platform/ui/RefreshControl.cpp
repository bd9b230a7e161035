/*
 * Drives a pull-to-refresh spinner from the scroll view's callbacks. A drag past the trigger
 * distance starts the refresh and arms the control; the end of that drag claims room by enlarging
 * the top inset, and endRefreshing or detach takes the same amount off again. roomClaimed_ records
 * whether the current inset includes that room, so it must change together with the inset.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

RefreshControl::RefreshControl() : Control(Rect(0, -kHeight, 320, kHeight)) {}
RefreshControl::~RefreshControl() = default;

const std::shared_ptr<ActivityIndicatorView>& RefreshControl::activityIndicator() {
    // The control must already be owned by a shared_ptr; until then this returns null, which
    // layoutSubviews allows for.
    if (!spinner_ && !weak_from_this().expired()) {
        spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        spinner_->setHidesWhenStopped(true);
        spinner_->setColor(tintColor_);
        addSubview(spinner_);
        setNeedsLayout();
    }
    return spinner_;
}

void RefreshControl::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    if (spinner_) spinner_->setColor(color);
}

void RefreshControl::layoutSubviews() {
    if (!activityIndicator()) return;
    spinner_->setCenter(bounds().center());
}

void RefreshControl::attach(ScrollView& scrollView) {
    scrollView_ = scrollView.weak_from_this();
    scrollView.insertSubview(std::static_pointer_cast<View>(shared_from_this()), 0);
    place(scrollView);
}

void RefreshControl::detach(ScrollView& scrollView) {
    if (roomClaimed_) {
        EdgeInsets inset = scrollView.contentInset();
        inset.top -= kHeight;
        scrollView.setContentInset(inset);
        roomClaimed_ = false;
    }
    removeFromSuperview();
    scrollView_.reset();
}

void RefreshControl::place(ScrollView& scrollView) {
    // Works from the inset without the claimed room, so claiming does not move the control: with a
    // base inset of 20, y is -80 whether the inset is 20 or 80.
    const double top = scrollView.contentInset().top - (roomClaimed_ ? kHeight : 0);
    View::performWithoutAnimation([&] {
        setFrame(Rect(0, -top - kHeight, scrollView.bounds().width(), kHeight));
    });
}

void RefreshControl::scrollViewDidScroll(ScrollView& scrollView) {
    place(scrollView);
    if (refreshing_ || !scrollView.isDragging()) return;
    const double restingTop = -(scrollView.contentInset().top);
    // With a top inset of 20 the content rests at -20, so the refresh starts once the offset
    // reaches -100.
    if (restingTop - scrollView.contentOffset().y < kTriggerDistance) return;
    // Set before the action is sent, so a handler may call endRefreshing() at once and further
    // scrolling does not send the event again.
    refreshing_ = true;
    armedByDrag_ = true;
    activityIndicator()->startAnimating();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void RefreshControl::scrollViewWillEndDragging(ScrollView& scrollView) {
    if (!armedByDrag_) return;
    armedByDrag_ = false;
    if (refreshing_) claimRoom(scrollView);
}

void RefreshControl::claimRoom(ScrollView& scrollView) {
    if (roomClaimed_) return;
    roomClaimed_ = true;
    EdgeInsets inset = scrollView.contentInset();
    inset.top += kHeight;
    scrollView.setContentInset(inset);
    place(scrollView);
}

void RefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    activityIndicator()->startAnimating();
    auto scrollView = std::static_pointer_cast<ScrollView>(scrollView_.lock());
    if (scrollView && !scrollView->isDragging()) claimRoom(*scrollView);
}

void RefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    armedByDrag_ = false;
    if (spinner_) spinner_->stopAnimating();
    auto scrollView = std::static_pointer_cast<ScrollView>(scrollView_.lock());
    if (!scrollView || !roomClaimed_) return;
    roomClaimed_ = false;
    EdgeInsets inset = scrollView->contentInset();
    inset.top -= kHeight;
    scrollView->setContentInset(inset);
    place(*scrollView);
    // Content still showing the freed room slides back: from -80 to -20 with a base inset of 20.
    // Content scrolled further down, or held by a finger, stays put.
    if (!scrollView->isDragging() && scrollView->contentOffset().y < -inset.top)
        scrollView->setContentOffset({scrollView->contentOffset().x, -inset.top}, true);
}

}  // namespace platform::ui
