// VNHGoalAchievementView: one row of the level-goals sheet: the goal's medal
// token, its title, its description, and a mark when it is reached. The row
// speaks as one element. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/DWKAchievementTokenView.h"

class DWKAchievementDescription;

class VNHGoalAchievementView : public platform::ui::View {
public:
    static std::shared_ptr<VNHGoalAchievementView> goalAchievementView();
    VNHGoalAchievementView();
    const char* className() const override { return "VNHGoalAchievementView"; }

    void setAchievementDescription(const std::shared_ptr<DWKAchievementDescription>& description);
    void setAchieved(bool achieved);
    bool isAchieved() const { return o_achievementStatusImageView && !o_achievementStatusImageView->isHidden(); }
    void updateAccessibilityDescription();

    std::shared_ptr<platform::ui::Label> o_achievementTitleLabel, o_achievementDescriptionLabel;
    std::shared_ptr<platform::ui::ImageView> o_achievementStatusImageView;
    std::shared_ptr<DWKAchievementDescription> achievementDescription;
    std::shared_ptr<DWKAchievementTokenView> achievementTokenView;
};
