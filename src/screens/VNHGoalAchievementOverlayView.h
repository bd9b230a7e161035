// VNHGoalAchievementOverlayView: one small card over the table that slides in
// from the left, stands for a moment and slides out to the right: a goal of
// the level (reached or still open), a general achievement, or a level-up
// with the level's chalice. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/DWKAchievementTokenView.h"

class DWKAchievementDescription;

class VNHGoalAchievementOverlayView : public platform::ui::View {
public:
    static std::shared_ptr<VNHGoalAchievementOverlayView> goalAchievementOverlayView();
    VNHGoalAchievementOverlayView();
    const char* className() const override { return "VNHGoalAchievementOverlayView"; }

    void configureForLevel(long level);
    void configureForAchievementDescription(const DWKAchievementDescription& description, long level, bool didAchieve);
    // Adds the view to the host and runs in, stand and out; then the completion.
    void addAndAnimateInView(const platform::ui::ViewRef& host, std::function<void()> completion);

    double showTimeInterval() const { return showTimeInterval_; }
    double showAlpha() const { return showAlpha_; }
    bool isAchieved() const { return isAchieved_; }
    // The centre's height while the card stands.
    double standingCenterY() const { return isAchieved_ ? 189 : 223; }

    std::shared_ptr<platform::ui::Label> o_firstLineLabel, o_secondLineLabel, o_firstLineGeneralLabel, o_secondLineGeneralLabel;
    std::shared_ptr<platform::ui::ImageView> o_chaliceLevelView, o_leftChaliceLevelView;
    std::shared_ptr<platform::ui::View> o_line, o_lineGeneral;
    std::shared_ptr<DWKAchievementTokenView> achievementTokenView;

private:
    void build();
    void showLevelLayout(bool level);
    double showTimeInterval_ = 2.0;
    double showAlpha_ = 1.0;
    bool isAchieved_ = false;
};
