// The sheet's two ways out: sharing the result, and the achievements button
// (the goals of the current level on the back of the paper, or the list of
// all achievements).
#include <ctime>

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/CALayerDWKAdditions.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/ActivitySheet.h"
#include "players/VNHPlayer.h"
#include "screens/VNHGameServiceAchievements.h"
#include "screens/VNHGameAchievementInformationView.h"
#include "screens/VNHGameEndAndInformationView.h"
#include "screens/VNHOptionsViewController.h"
#include "screens/VNHPaperFlip.h"
#include "screens/VNHResultSharing.h"
#include "sound/VNHSoundManager.h"

using namespace platform::ui;

namespace {

using platform::localized;

// Our share chooser is always there; the tweet composer never is.
constexpr bool kHasActivitySharing = true;
constexpr bool kCanSendTweet = false;

// The current time in UTC as text for the shared result, cut to whole seconds: 5 March 2031,
// 07:08:09 gives "20310305-070809". Those 15 characters and the final zero fit the buffer of 32.
std::string shareStamp() {
    const double seconds = platform::currentDate().secondsSince1970;
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

}  // namespace

std::string VNHGameEndAndInformationView::tweetComposerInitialText(const VNHGameState& gameState) {
    // tweetText already ends with the app's tag; appending it again would tag the tweet twice.
    return gameState.tweetText();
}

// Swaps hidden states: returns how each view stood and sets the new state in the same pass. A null
// list hides every view, as does a list too short to reach a view. sharingImage() calls it twice,
// first with null to hide its controls, then with the returned list to put them back, so a button
// that was hidden before stays hidden.
std::vector<bool> VNHGameEndAndInformationView::previousHiddenStateOfViewArray(const std::vector<ViewRef>& views,
                                                                               const std::vector<bool>* states) {
    std::vector<bool> previous;
    previous.reserve(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        previous.push_back(views[i]->isHidden());
        views[i]->setHidden(states && i < states->size() ? (*states)[i] : true);
    }
    return previous;
}

ImageRef VNHGameEndAndInformationView::sharingImage() {
    const std::vector<ViewRef> controls{o_shareButton, o_showBoardButton, o_surrenderContainerView, o_rematchContainerView,
                                        o_showAchievementInformationButton};
    const auto previous = previousHiddenStateOfViewArray(controls, nullptr);
    // The sheet has no background colour of its own. A solid brown is laid under it while the
    // picture is drawn, because the picture later becomes a JPEG, which has no transparency. It
    // must be cleared again before the sheet goes on being shown.
    setBackgroundColor(Color{0.44, 0.21, 0.04, 1.0});
    auto image = DWKImageRepresentationWithMaskPath(*layer(), std::nullopt);
    setBackgroundColor(std::nullopt);
    previousHiddenStateOfViewArray(controls, &previous);
    return image;
}

// True for the list of all achievements, false for the goals on the back of the paper. A game type
// other than 0 gives the list. With type 0 the level decides: level 10 still gives the goals,
// level 11 the list. Without a game or a stored player the answer is the goals.
bool VNHGameEndAndInformationView::isAchievementButtonTargetGameCenterAchievements() const {
    if (!gameState_) return false;
    if (gameState_->gameType() != 0) return true;
    const auto me = gameState_->myGamePlayer();
    const auto player = me ? std::dynamic_pointer_cast<VNHPlayer>(me->player()) : nullptr;
    return player && player->currentLevel() > 10;
}

void VNHGameEndAndInformationView::shareOnTwitterAction() {
    VNHSoundManager::playEffectForEventOnSharedManager("Generic Button");
    if (!kHasActivitySharing && !kCanSendTweet) {
        platform::logf("%s TWTweetComposeViewController canSendTweet said NO",
                       "-[VNHGameEndAndInformationView shareOnTwitterAction]");
        return;
    }
    std::weak_ptr<VNHGameEndAndInformationView> weak = self();
    // If the graph is still drawing, the dialog waits until that has ended; otherwise this runs at
    // once. The sheet may be gone by then, hence the weak pointer.
    ensureAnimationEndStateAndExecuteCompletion([weak] {
        auto view = weak.lock();
        if (!view || !view->gameState_) return;
        // First an online player may say which account names him in what
        // is shared (the chooser decides itself whether to ask).
        const auto me = view->gameState_->myGamePlayer();
        VNHOptionsViewController::showTwitterIdentityDialogInView(
            view->shareHostView(), me ? std::dynamic_pointer_cast<VNHPlayer>(me->player()) : nullptr, [weak] {
                if (auto v = weak.lock()) v->presentShareSheet();
            });
    });
}

// The table's view the paper lies on.
ViewRef VNHGameEndAndInformationView::shareHostView() const {
    auto container = transitionContainerView_.lock();
    return container ? container->superview() : superview();
}

// Needs a game state, which shareOnTwitterAction() has checked before it leads here. The picture
// is taken before the chooser goes up. If it can't be made, the result is shared with empty bytes.
void VNHGameEndAndInformationView::presentShareSheet() {
    const auto picture = sharingImage();
    const auto jpeg = picture ? picture->jpegData(0.87) : std::nullopt;
    const auto textItem = gameState_->textActivityItem();
    ViewRef host = shareHostView();
    if (!host) return;
    shareSheet_ = ActivitySheet::make(localized("SHARE_SHEET_TITLE"), VNHShareActivities(), localized("SHARE_SHEET_CANCEL"),
                                      [textItem, bytes = jpeg.value_or(platform::Bytes())](std::optional<std::string> type) {
                                          // Closing the chooser without a choice gives no type,
                                          // and nothing is shared. The stamp is taken at the
                                          // moment of choosing, not when the chooser opens.
                                          if (type) VNHShareResultAndTell(textItem, *type, bytes, shareStamp());
                                      });
    shareSheet_->presentInView(host);
}

void VNHGameEndAndInformationView::showAchievementInformationAction() {
    cancelAnimations();
    if (isAchievementButtonTargetGameCenterAchievements()) {
        VNHSoundManager::playEffectForEventOnSharedManager("Generic Button");
        showGameCenterAchievements();
    } else {
        showLevelAchievementInformation();
    }
}

void VNHGameEndAndInformationView::showGameCenterAchievements() {
    VNHShowGameServiceAchievements(delegate());
}

void VNHGameEndAndInformationView::showLevelAchievementInformation() {
    std::weak_ptr<VNHGameEndAndInformationView> weak = self();
    // The flip starts from a later pass of the main loop, after the button's own handling has
    // returned.
    platform::dispatchAfterMain(0, [weak] {
        if (auto view = weak.lock()) view->flip();
    });
}

void VNHGameEndAndInformationView::flip() {
    auto goals = VNHGameAchievementInformationView::gameAchievementInformationViewForGameState(gameState_);
    goals->setGameEndAndInformationView(self());
    goals->setDelegate(delegate_);
    if (auto parent = superview()) goals->setCenter({parent->bounds().midX(), parent->bounds().midY()});
    VNHSoundManager::playEffectForEventOnSharedManager("Flip Paper");
    auto goalsView = goals;
    VNHFlipPaper(self(), goals, 0.6, true, [goalsView] {
        postAccessibilityNotification(AccessibilityNotification::ScreenChanged, goalsView->o_headingLabel);
    });
}
