// VNHLevelAchievementViewController: the single queue of goal and level-up
// cards over the table. Items show one after another in the order queued;
// the head of the queue stays in it until its card has gone; a level-up owed
// comes after every goal queued before the queue ran empty.
//
// The game screen says where to show; the end-of-game sheet feeds it the
// goals a game reached and clears it when its animation is cut short.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "screens/VNHGoalAchievementOverlayView.h"

class DWKAchievementDescription;

class VNHLevelAchievementViewController : public std::enable_shared_from_this<VNHLevelAchievementViewController> {
public:
    // The process's one controller (made on first use).
    static std::shared_ptr<VNHLevelAchievementViewController> levelOverlayController();
    static void resetSharedInstance();

    VNHLevelAchievementViewController();
    ~VNHLevelAchievementViewController();

    // A combined level achievement owes a level-up; any other is shown as reached.
    void showAchievement(const std::shared_ptr<DWKAchievementDescription>& description);
    void showAchievement(const std::shared_ptr<DWKAchievementDescription>& description, bool achieved);
    void showNewLevel();
    void setLevel(long level) { level_ = level; }
    long level() const { return level_; }
    void setViewControllerToDisplayIn(const std::shared_ptr<platform::ui::ViewController>& controller) {
        viewControllerToDisplayIn_ = controller;
    }
    void ensureAchievementShowing();
    void showNextAchievement();
    std::shared_ptr<VNHGoalAchievementOverlayView> currentlyShownView() const;
    bool isShown() const { return isShown_; }
    bool newLevel() const { return newLevel_; }
    void clearQueueAndCancelDisplay();
    void applicationDidReceiveMemoryWarningNotification();

    const std::vector<std::shared_ptr<DWKAchievementDescription>>& achievementQueue() const { return achievementQueue_; }
    size_t reusableViewCount() const { return reusableOverlayViews_.size(); }

private:
    std::shared_ptr<VNHGoalAchievementOverlayView> reusableOverlayView();

    bool newLevel_ = false;
    bool isShown_ = false;
    std::set<std::shared_ptr<VNHGoalAchievementOverlayView>> reusableOverlayViews_;
    std::set<std::shared_ptr<VNHGoalAchievementOverlayView>> overlayViewsInUse_;
    std::vector<std::shared_ptr<DWKAchievementDescription>> achievementQueue_;
    std::map<std::string, bool> didAchieveInformation_;
    long level_ = 1;
    std::weak_ptr<platform::ui::ViewController> viewControllerToDisplayIn_;
    size_t memoryWarningObserver_ = 0;
};
