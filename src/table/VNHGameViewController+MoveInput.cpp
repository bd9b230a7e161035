// The local player's move road: select, play or discard a hand card (the
// game state proposes the move), take it back, then draw to end the turn.
#include "model/VNHCard.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Transaction.h"
#include "table/VNHGameViewController.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {
// Turns taps, drags and draws by the local player into one move that is sent to the game only at
// the draw. Laying or discarding a card stores the game state's proposal in currentProposedMove_
// and the card's view in currentPlayerCardView_. Until a card is drawn, the handlers here can
// still cancel that pair. The two draw handlers copy the proposal, add where the card comes from
// and pass it to applyMoveToGameFlowController, whose result decides whether the draw is animated.
// Card states (handheld, selected, played, discarded, drawable) choose the branch in most
// handlers, so they must change together with the two fields.
void playSound(const char* name) { VNHTablePlayEffect(name); }
}  // namespace

// Asks for the same proposal as handlePlayCardView, so the answer agrees with what a play would do
// at that moment. No state or a null card gives false.
bool VNHGameViewController::canPlayCard(const VNHCard* card) const {
    const auto state = gameState();
    return state && card && state->proposedMoveForPlayCard(card, state->myGamePlayer()).has_value();
}

void VNHGameViewController::handleSelectCardView(const VNHCardViewRef& v) {
    // The card's name alone: the buttons' labels put it into their sentence.
    if (overlayController_ && v->card())
        overlayController_->setAccessibilityForCurrentCard(v->card()->localizedDescription());
    // A copy, not a reference to the member: handleCancelCardView resets currentPlayerCardView_
    // and goes on using the view it was given.
    const VNHCardViewRef c = currentPlayerCardView_;
    if (!c) {
        v->setCardState(kVNHCardViewStateSelected);
        currentPlayerCardView_ = v;
        playSound("Select Card");
        layoutHandCardsActive(true, false, true, v.get(), true, true);
        showActionOverlayAnimated(true);
        return;
    }
    // The state of the current card, not of the tapped one, picks the branch. If that card is
    // handheld, as takeBackCardInPlayForDragging leaves it, no branch matches and the tap changes
    // nothing but the overlay's label.
    const int32_t s = c->cardState();
    if (s == kVNHCardViewStatePlayed || s == kVNHCardViewStateDiscarded) {
        // The laid card goes back before the new one is selected, because cancelling closes the
        // overlays and lays out the hand with no card raised. The other way round it would undo
        // the new selection's display.
        handleCancelCardView(c);
        v->setCardState(kVNHCardViewStateSelected);
        currentPlayerCardView_ = v;
        playSound("Select Card");
        if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerSelectedCard);
        layoutHandCardsActive(true, false, true, v.get(), true, true);
        showActionOverlayAnimated(true);
    } else if (s == kVNHCardViewStateSelected && c != v) {
        c->setCardState(kVNHCardViewStateHandheld);
        v->setCardState(kVNHCardViewStateSelected);
        currentPlayerCardView_ = v;
        if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerSelectedCard);
        playSound("Select Card");
        layoutHandCardsActive(true, false, true, v.get(), true, true);
        showActionOverlayAnimated(true);
    } else if (s == kVNHCardViewStateSelected && ScreenReader::isRunning()) {
        // A reader's second double tap is the overlay's default button: Play
        // when the card can be laid, else Discard.
        if (!overlayController_) return;
        const auto& play = overlayController_->playButton();
        const auto& button = play && isAccessibilityElement(*play) ? play : overlayController_->discardButton();
        if (button) button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    } else if (s == kVNHCardViewStateSelected) {
        // The selected card was tapped again without a screen reader, so the tap puts it back and
        // closes its overlay.
        c->setCardState(kVNHCardViewStateHandheld);
        currentPlayerCardView_.reset();
        playSound("Deselect Card");
        hideActionOverlayAnimated(true);
        layoutHandCardsActive(true, true, true, nullptr, true, true);
    }
}

// Lays the card if the state proposes a move for it, otherwise shakes it and returns it through
// handleCancelCardView. A card still animating is left alone, so a second call cannot start a
// second flight or shake.
void VNHGameViewController::handlePlayCardView(const VNHCardViewRef& v) {
    hideOverlaysAnimated(true);
    if (drawPileView_) drawPileView_->setIsAccessibilityWithHandcards(false);
    if (v->isAnimating()) return;
    const auto state = gameState();
    if (!state) return;
    if (auto move = state->proposedMoveForPlayCard(v->card(), state->myGamePlayer())) {
        enableEmoticonSelection();
        v->setCardState(kVNHCardViewStatePlayed);
        currentPlayerCardView_ = v;
        // Only remembered here: the game itself does not change until one of the draw handlers
        // applies a copy of this move.
        currentProposedMove_ = *move;
        animatePlayersPlayOfCardView(v);
        return;
    }
    // Not playable: the card comes back inside the screen, shakes and goes
    // back into the hand, which stays open for another try.
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerTriedToPlayCard, v->card());
    currentPlayerCardView_ = v;
    // Holds off further play and discard calls for this card until the shake's completion block
    // clears the flag.
    v->setIsAnimating(true);
    const Rect b = view()->bounds();
    Rect f = v->frame();
    // Each edge the card sticks out over is pulled in to a margin of 5. On a board 320 wide, a
    // card 60 wide at x 290 ends at 350, so it moves to 320 - 60 - 5 = 255.
    if (f.minX() < 0) f.origin.x = 5;
    if (f.maxX() > b.maxX()) f.origin.x = b.maxX() - f.width() - 5;
    if (f.minY() < 0) f.origin.y = 5;
    if (f.maxY() > b.maxY()) f.origin.y = b.maxY() - f.height() - 5;
    // The completion blocks hold screen and card weakly, so a pending shake does not keep a closed
    // table alive; each block checks again that its card still exists.
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    View::animateWithDuration(0.2, [v, f] { v->setFrame(f); },
                              [weak, weakV](bool) {
                                  auto v = weakV.lock();
                                  if (!v) return;
                                  ScopedTransaction transaction;
                                  Transaction::setAnimationDuration(0.2);
                                  Transaction::setCompletionBlock([weak, weakV] {
                                      auto v = weakV.lock();
                                      if (!v) return;
                                      v->resetIsAnimatingAndCallCompletionBlock(false, true);
                                      if (auto self = weak.lock()) self->handleCancelCardView(v);
                                  });
                                  v->layer()->addAnimation(VNHCardView::shakingAnimationAroundTransform(v->layer()->transform()),
                                                           "shakingAnimation");
                                  playSound("Unable To Play Card");
                              });
}

void VNHGameViewController::handleDiscardCardView(const VNHCardViewRef& v) {
    hideOverlaysAnimated(true);
    if (v->isAnimating()) return;
    const auto state = gameState();
    if (!state) return;
    enableEmoticonSelection();
    auto move = state->proposedMoveForDiscardCard(v->card(), state->myGamePlayer());
    if (!move) return;
    // Set before the animation starts, since handleSelectCardView reads this state to know that a
    // laid card must be cancelled first.
    v->setCardState(kVNHCardViewStateDiscarded);
    currentPlayerCardView_ = v;
    currentProposedMove_ = *move;
    animatePlayersDiscardOfCardView(v);
}

// Undoes a selection, a play or a discard and opens the hand again. It is also the way back after
// an unplayable card and after a move the rules refused.
void VNHGameViewController::handleCancelCardView(const VNHCardViewRef& v) {
    if (currentPlayerCardView_ == v) currentPlayerCardView_.reset();
    hideOverlaysAnimated(true);
    deactivateDrawCardViews();
    disableEmoticonSelection();
    // A card that was merely selected has no proposed move and lies on no track, so this part is
    // skipped for it. The card state must still be the old one here, as it decides the sound.
    if (currentProposedMove_) {
        if (v->cardState() == kVNHCardViewStatePlayed) playSound("Pull Played Card From Slot");
        takePlayedCardOffTrack(v);
        // Cleared before the value views are updated, so that they are refreshed with no move
        // pending.
        currentProposedMove_.reset();
        updateExpeditionValueViews();
    }
    v->setIsPanning(false);
    v->setCardState(kVNHCardViewStateHandheld);
    // applyMoveToGameFlowController switches touches off for the hand cards, so a card returned
    // after a refusal needs them on again.
    v->setUserInteractionEnabled(true);
    playSound("Draw Card From Expedition Stack");
    layoutHandCardsActive(true, true, true, nullptr, true, true);
    platform::NotificationCenter::defaultCenter().post(VNHGameFlowControllerPlayerCanceledCardNotification,
                                                       gameFlowController_.get());
}

void VNHGameViewController::prepareHandcardCancelForDragging(const VNHCardViewRef& v) {
    // The card in play goes back first, so that only the dragged one is out.
    if (const VNHCardViewRef c = currentPlayerCardView_; c && c != v) handleCancelCardView(c);
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerStartedDraggingCard);
    playSound("Start Dragging Card From Hand");
    liftCardForDragging(v, true);
}

void VNHGameViewController::prepareSelectCancelForDragging(const VNHCardViewRef& v) {
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerStartedDraggingCard);
    takeBackCardInPlayForDragging(v);
    liftCardForDragging(v, true);
}

void VNHGameViewController::preparePlayCancelForDragging(const VNHCardViewRef& v) {
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerStartedDraggingCard);
    takeBackCardInPlayForDragging(v);
    liftCardForDragging(v, false);
}

void VNHGameViewController::prepareDiscardCancelForDragging(const VNHCardViewRef& v) {
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerStartedDraggingCard);
    takeBackCardInPlayForDragging(v);
    liftCardForDragging(v, true);
}

// Takes back the dragged card itself. Unlike handleCancelCardView, it keeps the card as the
// current one, posts no cancel notification and leaves the layout to liftCardForDragging.
void VNHGameViewController::takeBackCardInPlayForDragging(const VNHCardViewRef& v) {
    hideOverlaysAnimated(true);
    deactivateDrawCardViews();
    disableEmoticonSelection();
    takePlayedCardOffTrack(v);
    // Remembered before the reset, because the value views are to be updated afterwards and only
    // if a move was pending.
    const bool hadMove = currentProposedMove_.has_value();
    currentProposedMove_.reset();
    if (hadMove) updateExpeditionValueViews();
    v->setCardState(kVNHCardViewStateHandheld);
    currentPlayerCardView_ = v;
}

void VNHGameViewController::liftCardForDragging(const VNHCardViewRef& v, bool layoutFromCurrentState) {
    // The hand is laid out around the dragged card first, then the card takes its dragging
    // transform. Of the four prepare methods, only the one for a played card passes false for
    // layoutFromCurrentState.
    layoutHandCardsActive(true, false, true, v.get(), true, layoutFromCurrentState);
    View::animateWithDuration(0.1, [v] { v->setTransform(VNHCardView::cardDraggingTransform()); });
}

void VNHGameViewController::cardViewWillPlayOnDrop(const VNHCardViewRef& v, bool isFlick) {
    hideIndicatorsAnimated(true);
    // A flick shows no drop indicator, but one left from before has already been hidden.
    if (!isFlick) showPlayIndicatorAnimated(true);
    layoutHandCardsActive(true, false, true, v.get(), true, true);
}

void VNHGameViewController::cardViewWillDiscardOnDrop(const VNHCardViewRef& v, bool isFlick) {
    hideIndicatorsAnimated(true);
    if (!isFlick) showDiscardIndicatorForExpeditionType(v->card()->expeditionType(), true);
    layoutHandCardsActive(true, false, true, v.get(), true, true);
}

void VNHGameViewController::cardViewWillNotPlayOnDrop(const VNHCardViewRef& v) {
    hideIndicatorsAnimated(true);
    layoutHandCardsActive(true, true, true, v.get(), true, true);
}

void VNHGameViewController::cardViewWillCancelOnDrop(const VNHCardViewRef& v) {
    hideIndicatorsAnimated(true);
    layoutHandCardsActive(true, true, true, v.get(), true, true);
}

void VNHGameViewController::handleTapOnLevelOverlay() { showAchievements(); }

void VNHGameViewController::handleTapOnAnywhereView() {
    if (auto chooser = emoticonSelectionButtonView()) chooser->dismissBubbleViewAnimated(true);
}

void VNHGameViewController::handleDrawCardFromDrawPileView() {
    // Without a laid or discarded card there is no move to finish, so the tap on the pile is
    // ignored.
    if (!currentProposedMove_) return;
    const auto state = gameState();
    for (const auto& track : myExpeditionProgressViews_) track->setDrawPileView(drawPileView_);
    deactivateDrawCardViews();
    // Read before the move is applied, so the animation gets the card that was on top at the tap;
    // an empty pile gives null.
    const VNHCard* top = state->drawPile().empty() ? nullptr : state->drawPile().back();
    // A copy, since both an accepted and a refused move end with currentProposedMove_ being reset.
    VNHGameMove move = *currentProposedMove_;
    move.setIsDrawCardFromDiscardPile(false);
    move.setCardDrawn(nullptr);
    // On a refusal applyMoveToGameFlowController has already put the hand back, so nothing is left
    // to clean up.
    if (!applyMoveToGameFlowController(move)) return;
    updateAccessibilityLabelForPlayerInfoButton();
    cleanUpPlayedCard();
    animateDrawnCardWhenSpoken([top](VNHGameViewController& screen) { screen.animatePlayersDrawOfDrawPileCard(top); }, top);
}

void VNHGameViewController::handleDrawCardView(const VNHCardViewRef& v) {
    if (!currentProposedMove_ || v->cardState() != kVNHCardViewStateDrawable) return;
    // The card discarded in this same move cannot be drawn back to end the turn.
    if (v->card() == currentProposedMove_->cardDiscarded()) return;
    for (const auto& track : myExpeditionProgressViews_) track->setDrawPileView(drawPileView_);
    updateAccessibilityLabelForPlayerInfoButton();
    deactivateDrawCardViews();
    // The remainder folds the expedition type onto piles 0 to 4: type 7, for example, uses pile 2.
    // The reference makes the erase and the put-back below change the screen's own pile.
    auto& pile = (*centerRowPiles_)[v->card()->expeditionType() % 5];
    pile.erase(std::remove(pile.begin(), pile.end(), v), pile.end());
    VNHGameMove move = *currentProposedMove_;
    move.setCardDrawn(v->card());
    move.setIsDrawCardFromDiscardPile(true);
    if (!applyMoveToGameFlowController(move)) {
        pile.push_back(v);  // refused: the card stays where it lay
        return;
    }
    cleanUpPlayedCard();
    VNHCardView::resetHighlightAsLastDiscardedMarkerForCardView(*v);
    animateDrawnCardWhenSpoken([v](VNHGameViewController& screen) { screen.animatePlayersDrawOfExpeditionDrawStackCard(v); },
                               v->card());
}

// Runs the animation at once without a screen reader. With one, both delays count from this call:
// speech at 0.5 s, flight at 2.0 s, which leaves 1.5 s between them.
void VNHGameViewController::animateDrawnCardWhenSpoken(std::function<void(VNHGameViewController&)> animate,
                                                       const VNHCard* card) {
    if (!ScreenReader::isRunning()) return animate(*this);
    // VoiceOver names the drawn card first, then it flies into the hand.
    const auto state = gameState();
    const std::string uuid = state ? state->UUID() : std::string();
    std::weak_ptr<VNHGameViewController> weak = self();
    // Another game may be on the table by the time a delay ends; comparing the UUID drops both the
    // announcement and the flight then.
    const auto sameGame = [uuid](VNHGameViewController& screen) {
        const auto now = screen.gameState();
        return now && now->UUID() == uuid;
    };
    // Made into text now, so the delayed announcement does not need the card pointer.
    const std::string spoken = card ? card->accessibilityDescription() : std::string();
    platform::RunLoop::main().postAfter(0.5, [weak, sameGame, spoken] {
        auto self = weak.lock();
        if (!self || !sameGame(*self)) return;
        postAccessibilityNotification(
            AccessibilityNotification::Announcement,
            platform::formatList(platform::Bundle::main().localizedString("ACCESS_DRAWN_CARD"), {spoken}));
    });
    platform::RunLoop::main().postAfter(2.0, [weak, sameGame, animate] {
        auto self = weak.lock();
        if (!self || !sameGame(*self)) return;
        animate(*self);
        self->updateAccessibilityLabelForPlayerInfoButton();
    });
}
