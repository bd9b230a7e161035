// VNHAchievementsListView: our screen of all achievements (stands for the
// platform's achievements list): each achievement the local player has made
// progress in, with its title and percentage, and a button that closes it.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHAchievementsListView : public platform::ui::View {
public:
    // The rows: title and progress text, in the order of the achievement table.
    static std::vector<std::pair<std::string, std::string>> rows();
    static std::shared_ptr<VNHAchievementsListView> presentInView(const platform::ui::ViewRef& host);
    const char* className() const override { return "VNHAchievementsListView"; }
    std::shared_ptr<platform::ui::Button> o_doneButton;
};
