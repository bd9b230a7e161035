// VNHGameAchievementInformationView: the sheet of the goals of the local
// player's current level: one row per goal, the level's chalice and a heading
// naming the level. Shown from the table on its own, or as the back of the
// end-of-game sheet, which it can turn back to (score button).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/VNHGameEndAndInformationView.h"
#include "screens/VNHGoalAchievementView.h"

class VNHGameState;

class VNHGameAchievementInformationView : public platform::ui::View, public VNHGameViewEndView {
public:
    static std::shared_ptr<VNHGameAchievementInformationView> gameAchievementInformationViewForGameState(
        const std::shared_ptr<VNHGameState>& gameState);
    VNHGameAchievementInformationView();
    const char* className() const override { return "VNHGameAchievementInformationView"; }

    void setGameState(const std::shared_ptr<VNHGameState>& gameState);
    void setGameEndAndInformationView(const std::shared_ptr<VNHGameEndAndInformationView>& sheet);
    const std::shared_ptr<VNHGameEndAndInformationView>& gameEndAndInformationView() const { return gameEndAndInformationView_; }
    void setDelegate(std::weak_ptr<VNHGameEndAndInformationViewDelegate> delegate) { delegate_ = std::move(delegate); }

    void presentInView(const platform::ui::ViewRef& host, bool animated, std::function<void()> completion);
    void dismissAnimated(bool animated, std::function<void()> completion) override;

    void showBoardAction() override;
    void showInformationAction();
    void showAchievementsAction();

    const std::vector<std::shared_ptr<VNHGoalAchievementView>>& goalAchievementViewArray() const { return rows_; }
    std::shared_ptr<platform::ui::Label> o_headingLabel;
    std::shared_ptr<platform::ui::Button> o_showScoreButton, o_showBoardButton, o_showAchievementsButton;
    std::shared_ptr<platform::ui::View> o_achievementDisplayContainerView;
    std::shared_ptr<platform::ui::ImageView> o_paperBackgroundImageView, o_chaliceImageView;

private:
    void build();
    std::shared_ptr<VNHGameAchievementInformationView> self() {
        return std::static_pointer_cast<VNHGameAchievementInformationView>(shared_from_this());
    }
    std::vector<std::shared_ptr<VNHGoalAchievementView>> rows_;
    std::weak_ptr<VNHGameEndAndInformationViewDelegate> delegate_;
    std::shared_ptr<VNHGameEndAndInformationView> gameEndAndInformationView_;
    std::shared_ptr<VNHGameState> gameState_;
    std::weak_ptr<platform::ui::View> viewToDismiss_;  // this paper's container: it holds the paper
};
