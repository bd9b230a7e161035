/*
 * Lays a sheet over a host view, with a heading, a button for each activity and a cancel button,
 * and turns the first choice into one call of the completion. Create it with make, then call
 * presentInView, which builds the controls from the stored titles. Touches and calls by code both
 * end in choose, which takes the sheet down and then reports.
 */
#include "platform/ui/ActivitySheet.h"

#include "platform/ui/Label.h"

namespace platform::ui {

namespace {
constexpr double kRowHeight = 44, kMargin = 10;
}

ActivitySheet::ActivitySheet() {
    setOpaque(false);
    setBackgroundColor(Color{0, 0, 0, 0.3});
}

std::shared_ptr<ActivitySheet> ActivitySheet::make(std::string title, std::vector<Activity> activities, std::string cancelTitle,
                                                   Completion completion) {
    auto sheet = std::make_shared<ActivitySheet>();
    sheet->title_ = std::move(title);
    sheet->activities_ = std::move(activities);
    sheet->cancelTitle_ = std::move(cancelTitle);
    sheet->completion_ = std::move(completion);
    return sheet;
}

void ActivitySheet::presentInView(const ViewRef& host) {
    const Rect hb = host->bounds();
    setFrame(hb);
    const double rows = double(activities_.size()) + 2;  // the title and cancel rows
    // Each row takes its height and a gap of 4: three activities make 5 rows, so 5 * 48 + 20 = 260
    // points.
    const double height = rows * (kRowHeight + 4) + 2 * kMargin;
    panel_ = std::make_shared<View>(Rect(kMargin, hb.height() - height, hb.width() - 2 * kMargin, height));
    panel_->setBackgroundColor(Color{0.96, 0.95, 0.93, 1});
    addSubview(panel_);
    auto heading = std::make_shared<Label>(Rect(0, kMargin, panel_->bounds().width(), kRowHeight));
    heading->setText(title_);
    heading->setTextAlignment(TextAlignment::Center);
    heading->setTextColor(Color{0.3, 0.3, 0.3, 1});
    panel_->addSubview(heading);
    // The sheet owns its buttons and they hold these handlers, so a strong pointer here would form
    // a cycle and keep the sheet from being freed.
    std::weak_ptr<ActivitySheet> weak = std::static_pointer_cast<ActivitySheet>(shared_from_this());
    double y = kMargin + kRowHeight + 4;
    const auto addButton = [&](const std::string& title, std::optional<std::string> type) {
        auto button = std::make_shared<Button>(Rect(kMargin, y, panel_->bounds().width() - 2 * kMargin, kRowHeight));
        button->setTitle(title, ControlStates::Normal);
        button->setTitleColor(Color{0.1, 0.35, 0.8, 1}, ControlStates::Normal);
        button->setBackgroundColor(Color{1, 1, 1, 1});
        button->addTarget(this, [weak, type](Control&, const Event*) {
            if (auto self = weak.lock()) self->choose(type);
        }, ControlEvent::TouchUpInside);
        panel_->addSubview(button);
        y += kRowHeight + 4;
        return button;
    };
    // Filled in the order of activities_, so one index names both an activity and its button;
    // buttonForActivityType relies on that.
    for (const auto& activity : activities_) buttons_.push_back(addButton(activity.title, activity.type));
    cancelButton_ = addButton(cancelTitle_, std::nullopt);
    host->addSubview(shared_from_this());
    const Point end = panel_->center();
    // Moved down by its own height, the panel starts with its top at the host's lower edge.
    panel_->setCenter({end.x, end.y + height});
    View::animateWithDuration(0.25, [panel = panel_, end] { panel->setCenter(end); });
}

void ActivitySheet::choose(std::optional<std::string> activityType) {
    // Taking the completion out first makes a second choose report nothing, even one made from
    // inside the completion.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    // Removal may drop the last other reference to the sheet, so this one keeps it alive until the
    // call ends.
    auto keep = shared_from_this();
    removeFromSuperview();
    if (completion) completion(std::move(activityType));
}

std::shared_ptr<Button> ActivitySheet::buttonForActivityType(const std::string& type) const {
    // Before presentInView there are no buttons, and the second bound makes the search return
    // null.
    for (size_t i = 0; i < activities_.size() && i < buttons_.size(); ++i)
        if (activities_[i].type == type) return buttons_[i];
    return nullptr;
}

}  // namespace platform::ui
