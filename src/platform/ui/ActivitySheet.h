// ActivitySheet: our stand-in for the phone's share sheet. A panel that
// slides up from the bottom of a host view with one button per activity
// (its type and its title) and a cancel button; the choice is reported once,
// then the panel goes. What an activity does is the caller's.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ActivitySheet : public View {
public:
    struct Activity {
        std::string type;
        std::string title;
    };
    // The chosen type, or nothing when cancelled.
    using Completion = std::function<void(std::optional<std::string> activityType)>;

    static std::shared_ptr<ActivitySheet> make(std::string title, std::vector<Activity> activities, std::string cancelTitle,
                                               Completion completion);
    ActivitySheet();
    const char* className() const override { return "ActivitySheet"; }

    // Adds the sheet over the whole host and slides the panel in.
    void presentInView(const ViewRef& host);
    // As if the player had touched the activity's button (or cancel for nothing).
    void choose(std::optional<std::string> activityType);
    const std::vector<Activity>& activities() const { return activities_; }
    std::shared_ptr<Button> buttonForActivityType(const std::string& type) const;

private:
    std::vector<Activity> activities_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<View> panel_;
    std::string title_, cancelTitle_;
    Completion completion_;
};

}  // namespace platform::ui
