// RefreshControl: pull to refresh. It sits in the room above a scroll view's
// content (ScrollView::setRefreshControl). Pulling the content down by
// kTriggerDistance beyond its resting top while dragging starts refreshing:
// the spinner turns and the control sends ValueChanged once. When the finger
// lifts, the content's top inset grows by kHeight so the spinner stays in view
// until endRefreshing() gives the room back (the content then slides up).
// beginRefreshing() by code shows the spinner without sending ValueChanged.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class ActivityIndicatorView;
class ScrollView;

class RefreshControl : public Control {
public:
    static constexpr double kHeight = 60;
    static constexpr double kTriggerDistance = 80;

    RefreshControl();
    ~RefreshControl() override;
    const char* className() const override { return "RefreshControl"; }

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);

    const std::shared_ptr<ActivityIndicatorView>& activityIndicator();
    void layoutSubviews() override;

private:
    friend class ScrollView;
    void attach(ScrollView& scrollView);
    void detach(ScrollView& scrollView);
    void scrollViewDidScroll(ScrollView& scrollView);
    void scrollViewWillEndDragging(ScrollView& scrollView);
    void place(ScrollView& scrollView);
    void claimRoom(ScrollView& scrollView);

    std::weak_ptr<View> scrollView_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
    std::optional<Color> tintColor_;
    bool refreshing_ = false;
    bool roomClaimed_ = false;
    // The pull that started this refresh has not ended yet.
    bool armedByDrag_ = false;
};

}  // namespace platform::ui
