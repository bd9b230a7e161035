/*
 * Runs goal and level-up cards one at a time through a self-continuing chain. A request joins the
 * queue or sets newLevel_, and ensureAchievementShowing() starts the chain if it is idle; each
 * card's completion then calls showNextAchievement() until nothing is left. Card views pass
 * between a set in use and a reusable set. Membership in the set in use also tells a completion
 * whether its card was cleared meanwhile.
 */
#include "screens/VNHLevelAchievementViewController.h"

#include <algorithm>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "players/DWKAchievementDescription.h"

namespace {
// The pointer is allocated once and never freed, so the controller is not destroyed during the
// process's static teardown.
std::shared_ptr<VNHLevelAchievementViewController>& sharedSlot() {
    static auto* shared = new std::shared_ptr<VNHLevelAchievementViewController>();
    return *shared;
}
}  // namespace

std::shared_ptr<VNHLevelAchievementViewController> VNHLevelAchievementViewController::levelOverlayController() {
    auto& shared = sharedSlot();
    if (!shared) shared = std::make_shared<VNHLevelAchievementViewController>();
    return shared;
}

void VNHLevelAchievementViewController::resetSharedInstance() {
    // Moved out first, so the slot is already empty while the old controller's destructor runs at
    // the end of this function.
    auto old = std::move(sharedSlot());
    sharedSlot().reset();
}

VNHLevelAchievementViewController::VNHLevelAchievementViewController() {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::ui::kApplicationDidReceiveMemoryWarningNotification, nullptr,
        [this](const platform::Notification&) { applicationDidReceiveMemoryWarningNotification(); });
}

VNHLevelAchievementViewController::~VNHLevelAchievementViewController() {
    // Required, because the observer's handler captures a plain this.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VNHLevelAchievementViewController::showAchievement(const std::shared_ptr<DWKAchievementDescription>& description) {
    if (!description) return;
    if (description->isCombinedLevelAchievement())
        showNewLevel();
    else
        showAchievement(description, true);
}

void VNHLevelAchievementViewController::showAchievement(const std::shared_ptr<DWKAchievementDescription>& description,
                                                        bool achieved) {
    if (!description) return;
    // Keyed by title: two descriptions with one title share the flag, the later wins.
    didAchieveInformation_[description->title().value_or("")] = achieved;
    achievementQueue_.push_back(description);
    ensureAchievementShowing();
}

// A flag and not a count: two calls before the level card comes up give one card.
void VNHLevelAchievementViewController::showNewLevel() {
    newLevel_ = true;
    ensureAchievementShowing();
}

void VNHLevelAchievementViewController::ensureAchievementShowing() {
    if (isShown_) return;  // the running chain reaches the new item
    isShown_ = true;
    showNextAchievement();
}

// Takes the view out of the reusable set, so the same view cannot be handed out twice.
std::shared_ptr<VNHGoalAchievementOverlayView> VNHLevelAchievementViewController::reusableOverlayView() {
    if (!reusableOverlayViews_.empty()) {
        auto view = *reusableOverlayViews_.begin();
        reusableOverlayViews_.erase(reusableOverlayViews_.begin());
        return view;
    }
    return VNHGoalAchievementOverlayView::goalAchievementOverlayView();
}

void VNHLevelAchievementViewController::showNextAchievement() {
    if (achievementQueue_.empty() && !newLevel_) {
        isShown_ = false;
        return;
    }
    auto view = reusableOverlayView();
    std::shared_ptr<DWKAchievementDescription> head;
    if (achievementQueue_.empty()) {
        newLevel_ = false;
        // level_ is the level before the rise: at level 3 the card is set up for 4. The flag was
        // cleared first, so a new request during this card earns another one.
        view->configureForLevel(level_ + 1);
    } else {
        head = achievementQueue_.front();
        const auto flag = didAchieveInformation_.find(head->title().value_or(""));
        view->configureForAchievementDescription(*head, level_, flag != didAchieveInformation_.end() && flag->second);
    }
    overlayViewsInUse_.insert(view);
    auto host = viewControllerToDisplayIn_.lock();
    platform::ui::ViewRef hostView = host ? host->view() : nullptr;
    std::weak_ptr<VNHGoalAchievementOverlayView> weakView = view;
    std::weak_ptr<VNHLevelAchievementViewController> weakSelf = weak_from_this();
    // Holds the controller and the view weakly; the set in use keeps the view alive until this
    // runs. The controller must be owned by a shared_ptr, or weakSelf is empty and the chain stops
    // after one card.
    auto completion = [weakView, weakSelf, head] {
        auto view = weakView.lock();
        auto self = weakSelf.lock();
        if (!view || !self) return;
        self->reusableOverlayViews_.insert(view);
        // Cleared meanwhile: the card only goes back to the reusable set.
        if (!self->overlayViewsInUse_.erase(view)) return;
        // Removes each entry with this pointer, not just the front: a queue of A, B, A is left
        // with B once A's card ends.
        if (head) std::erase(self->achievementQueue_, head);
        if (self->isShown_) self->showNextAchievement();
    };
    // Without a host the completion is posted and not called directly, so a long queue is passed
    // over without nested calls.
    if (hostView)
        view->addAndAnimateInView(hostView, completion);
    else
        platform::dispatchAsyncMain(completion);  // nowhere to show: the item is passed over
}

// The chain has at most one card in use, so the first element is the current one.
std::shared_ptr<VNHGoalAchievementOverlayView> VNHLevelAchievementViewController::currentlyShownView() const {
    return overlayViewsInUse_.empty() ? nullptr : *overlayViewsInUse_.begin();
}

// Cleared views are not made reusable here; their own completion does that, so a view whose
// animation may still report back is not given to a new card.
void VNHLevelAchievementViewController::clearQueueAndCancelDisplay() {
    achievementQueue_.clear();
    didAchieveInformation_.clear();
    for (const auto& view : overlayViewsInUse_) {
        view->removeFromSuperview();
        // Kept alive a little so that its interrupted animation still finds it.
        platform::dispatchAfterMain(0.6, [view] {});
    }
    overlayViewsInUse_.clear();
    isShown_ = false;
    newLevel_ = false;
}

// Drops idle views only. A card in use is in the other set, and new views are made when needed.
void VNHLevelAchievementViewController::applicationDidReceiveMemoryWarningNotification() { reusableOverlayViews_.clear(); }
