// Layout chores of the game screen: tall screens, the hand's fan, discard
// piles, the overlays, the emoticon chooser and the top bar's highlights.
#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "players/VNHAchievementManager.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Screen.h"
#include "table/VNHGameViewController.h"
#include "table/VNHHandCardsUIController.h"

using namespace platform::ui;

// The shift is in points and is zero on screens that are neither long nor of the iPhone X kind.
// Area 1 works out at 0 with iOS 7 or later and at 10 before it. For area 2 on a long screen with
// iOS 7 and a status bar of 20, the sum is -50 + 48 + 8 + 16 - 0 = 14 + 8, so 22; with a bar of 44
// on an iPhone X that does not count as long, it is -50 + 48 + 8 + 6 - 10 = 2.
double VNHGameViewController::longphoneOffsetForArea(int area) {
    // Views here always take motion effects.
    const double m = DWK_isIOS7OrHigher() ? 16 : 0;
    const double b = DWK_isIOS7OrHigher() ? -50 : -40;
    const double h = Screen::mainScreen().statusBarFrame().height();
    const bool isLong = DWK_isLongScreen();
    if (!isLong && !DWK_isiPhoneXOrHigher()) return 0;
    switch (area) {
        case 0: return b;
        case 1: return b + 50;
        case 2: return b + 48 + 8 + (h > 20 ? m - 10 : m) - (isLong ? 0 : 10);
        default: return 0;
    }
}

// The shift is added to the centre the view has now, so a second call for the same view moves it
// again. Call it once after the view has got its normal place.
void VNHGameViewController::adjustViewCenterForLongphone(View& view, int area) {
    const double dy = longphoneOffsetForArea(area);
    if (dy != 0) view.setCenter(Point{view.center().x, view.center().y + dy});
}

void VNHGameViewController::layoutHandCardsActive(bool active, bool presenting, bool userInteractionEnabled,
                                                  const VNHCardView* omit, bool animated, bool fromCurrentState) {
    if (!handCardZOrderView_) return;
    // Looked up once, before any animation, so the layout marks the card that was last drawn when
    // the call came in.
    const VNHCardViewRef lastDrawn = lastDrawnHandCardView();
    const auto layout = [=, this] {
        VNHHandCardsUIController::layoutHandCards(handcardViews_, *handCardZOrderView_, active, presenting,
                                                  userInteractionEnabled, omit, lastDrawn.get());
    };
    // Without animation there is no completion, so this path never offers the information button's
    // help.
    if (!animated) return layout();
    ViewAnimationOptions options = ViewAnimationOption::AllowUserInteraction;
    // Starting from the current state lets a new fan take over from one still moving, without a
    // jump to its end position.
    if (fromCurrentState) options |= ViewAnimationOption::BeginFromCurrentState;
    std::weak_ptr<VNHGameViewController> weak = self();
    View::animateWithDuration(0.3, 0, options, layout, [weak, active, userInteractionEnabled](bool) {
        // Help is considered only for a fan that is active and can be touched. The weak pointer
        // lets the screen close during the 0.3 s.
        if (auto self = weak.lock(); self && active && userInteractionEnabled)
            self->showInformationButtonHelpIfAppropriateAndNecessary();
    });
}

// Finds the view of the card the local player drew last. It looks at the newest move, or at the
// one before it when the opponent has answered since: with a log of mine, theirs it reads entry 0.
// A log holding only the opponent's move gives null.
VNHCardViewRef VNHGameViewController::lastDrawnHandCardView() const {
    const auto state = gameState();
    if (!state || state->playLog().empty()) return nullptr;
    const auto& log = state->playLog();
    const auto mine = [](const VNHGameMove& m) { return m.gamePlayer() && m.gamePlayer()->isMe(); };
    const VNHGameMove* move = &log.back();
    if (!mine(*move)) {
        if (log.size() < 2 || !mine(log[log.size() - 2])) return nullptr;
        move = &log[log.size() - 2];
    }
    // Cards are compared by pointer, so the view must show the very card object the move names. A
    // move without a drawn card matches nothing.
    for (const auto& v : handcardViews_)
        if (move->cardDrawn() && v->card() == move->cardDrawn()) return v;
    return nullptr;
}

// Centre and transform both come from the pile's view, so the card comes to lie just as that one
// does, tilt and scale included.
void VNHGameViewController::discardCardView(VNHCardView& view, const VNHCardView& stack, bool highlighted) {
    VNHCardView::discardCardView(view, highlighted, stack.center(), stack.layer()->transform());
}

void VNHGameViewController::removeLastDiscardedHighlightFromDiscardPilesAnimated(bool) {
    // Counting starts at 1 because entry 0 is the pile's base, which gives later discards their
    // place and is not itself treated as a discard.
    for (const auto& pile : *centerRowPiles_)
        for (size_t i = 1; i < pile.size(); ++i) VNHCardView::removeLastDiscardedHighlightFromCardView(*pile[i]);
}

namespace {
// The overlay's short fades let the player go on touching.
void overlayAnimation(bool animated, std::function<void()> change, std::function<void(bool)> completion = nullptr) {
    // The direct path also calls the completion, with true, so callers get the same sequence of
    // change and follow-up either way.
    if (!animated) {
        change();
        if (completion) completion(true);
        return;
    }
    View::animateWithDuration(0.02, 0, ViewAnimationOption::AllowUserInteraction | ViewAnimationOption::BeginFromCurrentState,
                              std::move(change), std::move(completion));
}
}  // namespace

void VNHGameViewController::hideOverlaysAnimated(bool animated) {
    // The local copy is what the animation block captures, so the block works on this controller
    // even if the member changes meanwhile.
    auto overlays = overlayController_;
    if (overlays) {
        if (animated)
            View::animateWithDuration(0.1, [overlays] { overlays->hideOverlayViews(); });
        else
            overlays->hideOverlayViews();
    }
    // Stands outside the test above: the emoticon bubble closes even when there is no overlay
    // controller.
    if (auto chooser = emoticonSelectionButtonView()) chooser->dismissBubbleViewAnimated(animated);
}

void VNHGameViewController::showActionOverlayAnimated(bool animated) {
    // Running help stops first, and does so even if there is no overlay to show.
    stopAllHelp();
    if (auto overlays = overlayController_) overlayAnimation(animated, [overlays] { overlays->showActionOverlay(); });
}

void VNHGameViewController::hideActionOverlayAnimated(bool animated) {
    auto overlays = overlayController_;
    if (!overlays) return;
    // The layout change is posted from the completion, after the overlay is hidden, and names no
    // element to go to next.
    overlayAnimation(animated, [overlays] { overlays->hideActionOverlay(); },
                     [](bool) { postLayoutDidChangeWithNextAccessiblityElement(std::nullopt); });
}

void VNHGameViewController::showPlayIndicatorAnimated(bool animated) {
    if (auto overlays = overlayController_) overlayAnimation(animated, [overlays] { overlays->showPlayIndicator(); });
}

void VNHGameViewController::showDiscardIndicatorForExpeditionType(uint8_t type, bool animated) {
    if (auto overlays = overlayController_)
        overlayAnimation(animated, [overlays, type] { overlays->showDiscardIndicatorForExpeditionType(type); });
}

void VNHGameViewController::hideIndicatorsAnimated(bool animated) {
    if (auto overlays = overlayController_) overlayAnimation(animated, [overlays] { overlays->hideIndicators(); });
}

bool VNHGameViewController::overlayControllerShouldEnablePlayButton(VNHGameViewOverlayUIController&) {
    // Without a current card the button stays off; the pointer is tested first because the rule
    // check reads its card.
    return currentPlayerCardView_ && canPlayCard(currentPlayerCardView_->card());
}

void VNHGameViewController::enableEmoticonSelection() {
    auto hitTarget = emoticonSelectionHitTargetButton();
    if (hitTarget) {
        // Bringing the button to the front lets it receive touches ahead of its siblings;
        // disableEmoticonSelection undoes both steps.
        view()->bringSubviewToFront(hitTarget.get());
        hitTarget->setEnabled(true);
    }
    if (auto chooser = emoticonSelectionButtonView()) chooser->setEnabled(true);
}

void VNHGameViewController::disableEmoticonSelection() {
    auto chooser = emoticonSelectionButtonView();
    // An open bubble is closed before the controls go dead, so it can't be left standing with
    // nothing to dismiss it.
    if (chooser) chooser->dismissBubbleViewAnimated(true);
    if (auto hitTarget = emoticonSelectionHitTargetButton()) {
        view()->sendSubviewToBack(hitTarget.get());
        hitTarget->setEnabled(false);
    }
    if (chooser) chooser->setEnabled(false);
}

void VNHGameViewController::hideEmoticonSelectionButtonAnimated(bool animated) {
    auto chooser = emoticonSelectionButtonView();
    if (!chooser) return;
    chooser->dismissBubbleViewAnimated(animated);
    disableEmoticonSelection();
    if (!animated) {
        chooser->setHidden(true);
        // Alpha goes back to 1 once the view is hidden, here and after the fade. Showing it again
        // then takes no more than clearing the hidden flag.
        chooser->setAlpha(1);
        return;
    }
    View::animateWithDuration(0.2, [chooser] { chooser->setAlpha(0); },
                              // Kept by the chooser's own layer: holds it weakly.
                              [weakChooser = std::weak_ptr(chooser)](bool) {
                                  auto chooser = weakChooser.lock();
                                  if (!chooser) return;
                                  chooser->setHidden(true);
                                  chooser->setAlpha(1);
                              });
}

void VNHGameViewController::highlightEmoticonSelectionBubble() {
    if (auto chooser = emoticonSelectionButtonView()) chooser->setHighlighted(true);
}

void VNHGameViewController::removeHighlightFromEmoticonSelectionBubble() {
    if (auto chooser = emoticonSelectionButtonView()) chooser->setHighlighted(false);
}

void VNHGameViewController::highlightOpponentInfoImages() {
    if (auto container = o_opponentPhotoContainerView.lock()) container->setHighlighted(true);
    if (o_opponentPhotoImageView) o_opponentPhotoImageView->setHighlighted(true);
    if (auto name = o_opponentNameLabel.lock()) {
        name->setTextColor(VNHHighlightedDarkTextColor());
        name->setShadowColor(VNHHighlightedDarkTextShadowColor());
    }
}

void VNHGameViewController::removeHighlightFromOpponentInfoImages() {
    if (auto container = o_opponentPhotoContainerView.lock()) container->setHighlighted(false);
    if (o_opponentPhotoImageView) o_opponentPhotoImageView->setHighlighted(false);
    if (auto name = o_opponentNameLabel.lock()) {
        const auto state = gameState();
        const auto me = state ? state->myGamePlayer() : nullptr;
        // The name returns to one of two colour pairs: the ended one if the rematch state is 3 or
        // the local player has seen the results, otherwise the normal dark one. With no game it
        // counts as not ended.
        const bool ended = state && (state->rematchState() == 3 || (me && me->hasSeenResults()));
        name->setTextColor(ended ? VNHGameEndedTextColor() : VNHDarkTextColor());
        name->setShadowColor(ended ? VNHGameEndedTextShadowColor() : VNHDarkTextShadowColor());
    }
}

void VNHGameViewController::updateAccessibilityLabelForPlayerInfoButton() {
    auto info = o_infoButton.lock();
    const auto state = gameState();
    if (!info || !state) return;
    // The remaining level goals belong to the game start; without them the
    // label names the last move, the score and the pile.
    std::vector<std::string> parts{platform::Bundle::main().localizedString("ACCESS_INFO_BUTTON")};
    const bool goals = shouldShowRemainingLevelAchievements();
    const auto achievements = goals ? VNHAchievementManager::achievementManager() : nullptr;
    // Stays empty when no goals are to be shown or there is no manager; the joining loop below
    // drops empty parts.
    const std::string remainingGoals =
        achievements ? achievements->localizedAccessiblityTextForRemainingLevelAchievements() : std::string();
    if (!state->playLog().empty()) {
        parts.push_back(state->playLog().back().accessibilityDescription());
        if (goals) parts.push_back(remainingGoals);
    } else if (goals) {
        // Before the first move there is nothing to report, so the opponent's name takes the place
        // of the last move. A player called "anna" gives "Anna." followed by the goals, the score
        // and the pile.
        const auto opponent = state->opponentGamePlayer();
        parts.push_back(DWK_capitalizedSentence((opponent ? opponent->playerName() : std::string()) + "."));
        parts.push_back(remainingGoals);
    }
    parts.push_back(state->localizedTotalScoreString());
    parts.push_back(VNHGameState::localizedDescriptionForRemainingCardCount(int64_t(state->drawPile().size())));
    // Parts are joined by one space, and skipping the empty ones avoids double spaces.
    std::string text;
    for (const auto& p : parts)
        if (!p.empty()) text += (text.empty() ? "" : " ") + p;
    // The replacement runs on the joined text, so it covers the names and move descriptions too.
    setAccessibilityLabel(*info, VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(text));
}

void VNHGameViewController::makeAccessibilityAnnouncement(const std::string& text) {
    // Noted before posting, so that didFinishAnnouncement can recognise the text when its result
    // arrives. A newer announcement overwrites an older one, which is then no longer repeated.
    pendingAnnouncement_ = text;
    postAccessibilityNotification(AccessibilityNotification::Announcement, text);
}

void VNHGameViewController::didFinishAnnouncement(const platform::Notification& notification) {
    const platform::Value& info = notification.userInfo;
    if (!info.isDictionary()) return;
    const std::string* text = info[kAccessibilityAnnouncementKeyStringValue].asString();
    // Recognition is by equal text alone, as that is what the notification is compared on.
    const bool mine = text && pendingAnnouncement_ && *text == *pendingAnnouncement_;
    if (!info[kAccessibilityAnnouncementKeyWasSuccessful].boolValue()) {
        // Cut off: said again until the reader has said it to its end. Only
        // the screen's own latest one: repeating anyone else's, or an older
        // one of its own, would let two texts cut each other off for ever.
        if (mine && DWK_isIOS7OrHigher()) makeAccessibilityAnnouncement(*text);
        // A failed announcement never moves the focus; that waits for one that was heard to its
        // end.
        return;
    }
    // Cleared once heard, so a later failure report with the same text does not start it again.
    if (mine) pendingAnnouncement_.reset();
    // A person on the other side: the player hears what happened there next.
    const auto state = gameState();
    const auto opponent = state ? state->opponentGamePlayer() : nullptr;
    if (opponent && !opponent->isAI())
        if (auto info = o_infoButton.lock()) postLayoutDidChangeWithNextAccessiblityElement(AccessibilityItem(info));
}
