// The local player's move road: select, play or discard a hand card (the
// game state proposes the move), take it back, then draw to end the turn.
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "table/VNHGameViewController.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {
void playSound(const char* name) { VNHTablePlayEffect(name); }
}  // namespace

bool VNHGameViewController::canPlayCard(const VNHCard* card) const {
    const auto state = gameState();
    return state && card && state->proposedMoveForPlayCard(card, state->myGamePlayer()).has_value();
}

void VNHGameViewController::animateCardView(const VNHCardViewRef& view, Point center, double duration,
                                            std::function<void(bool finished)> completion) {
    view->setIsAnimating(true);
    std::weak_ptr<VNHCardView> weak = view;
    View::animateWithDuration(
        duration, 0, ViewAnimationOption::BeginFromCurrentState, [view, center] { view->setCenter(center); },
        [weak, completion = std::move(completion)](bool finished) {
            if (auto v = weak.lock()) v->setIsAnimating(false);
            if (completion) completion(finished);
        });
}

Point VNHGameViewController::playTargetForCard(const VNHCard* card, bool mine) {
    const auto& tracks = mine ? myExpeditionProgressViews_ : opponentExpeditionProgressViews_;
    const uint8_t t = card->expeditionType();
    if (t >= tracks.size() || !tracks[t]->superview()) return Point{0, 0};
    const auto& track = tracks[t];
    const Rect b = track->bounds();
    return track->convertPoint(Point{b.midX(), b.midY()}, view().get());
}

Point VNHGameViewController::discardTargetForCard(const VNHCard* card) {
    const auto& pile = (*centerRowPiles_)[card->expeditionType()];
    return pile.empty() ? Point{0, 0} : pile.front()->center();
}

void VNHGameViewController::handleSelectCardView(const VNHCardViewRef& v) {
    if (overlayController_) overlayController_->setAccessibilityForCurrentCard(v->accessibilityLabel());
    const VNHCardViewRef c = currentPlayerCardView_;
    if (!c) {
        v->setCardState(kVNHCardViewStateSelected);
        currentPlayerCardView_ = v;
        playSound("Select Card");
        layoutHandCardsActive(true, false, true, v.get(), true, true);
        showActionOverlayAnimated(true);
        return;
    }
    const int32_t s = c->cardState();
    if (s == kVNHCardViewStatePlayed || s == kVNHCardViewStateDiscarded) {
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
    } else if (s == kVNHCardViewStateSelected) {
        c->setCardState(kVNHCardViewStateHandheld);
        currentPlayerCardView_.reset();
        playSound("Deselect Card");
        hideActionOverlayAnimated(true);
        layoutHandCardsActive(true, true, true, nullptr, true, true);
    }
}

void VNHGameViewController::handlePlayCardView(const VNHCardViewRef& v) {
    hideOverlaysAnimated(true);
    if (v->isAnimating()) return;
    const auto state = gameState();
    if (!state) return;
    if (auto move = state->proposedMoveForPlayCard(v->card(), state->myGamePlayer())) {
        enableEmoticonSelection();
        v->setCardState(kVNHCardViewStatePlayed);
        currentPlayerCardView_ = v;
        currentProposedMove_ = *move;
        playSound("Play Card");
        std::weak_ptr<VNHGameViewController> weak = self();
        // The card's own layer keeps the completion: it holds the card weakly.
        animateCardView(v, playTargetForCard(v->card(), true), 0.4, [weak, weakCard = std::weak_ptr(v)](bool finished) {
            auto self = weak.lock();
            auto v = weakCard.lock();
            // Taken back or drawn during the flight: nothing lands.
            if (!self || !v || !finished || v->cardState() != kVNHCardViewStatePlayed || !self->currentProposedMove_ ||
                self->currentProposedMove_->cardPlayed() != v->card())
                return;
            self->landPlayedCard(v->card(), true, false);
        });
        activateDrawingForCurrentProposedMove();
        if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerMustDrawAfterPlay, v->card());
        return;
    }
    // Not playable: the card shakes and goes back into the hand, which stays
    // open for another try.
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerTriedToPlayCard, v->card());
    currentPlayerCardView_ = v;
    const Rect b = view()->bounds();
    Rect f = v->frame();
    if (f.minX() < 0) f.origin.x = 5;
    if (f.maxX() > b.maxX()) f.origin.x = b.maxX() - f.width() - 5;
    if (f.minY() < 0) f.origin.y = 5;
    if (f.maxY() > b.maxY()) f.origin.y = b.maxY() - f.height() - 5;
    std::weak_ptr<VNHGameViewController> weak = std::static_pointer_cast<VNHGameViewController>(shared_from_this());
    animateCardView(v, Point{f.midX(), f.midY()}, 0.2, [weak, weakCard = std::weak_ptr(v)](bool) {
        playSound("Unable To Play Card");
        auto self = weak.lock();
        if (auto v = weakCard.lock(); self && v) self->handleCancelCardView(v);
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
    v->setCardState(kVNHCardViewStateDiscarded);
    currentPlayerCardView_ = v;
    currentProposedMove_ = *move;
    // The card lands on the pile halfway through its flight.
    platform::RunLoop::main().postAfter(0.2, [] { playSound("Discard Card"); });
    animateCardView(v, discardTargetForCard(v->card()), 0.4, nullptr);
    activateDrawingForCurrentProposedMove();
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerMustDrawAfterDiscard, v->card());
}

void VNHGameViewController::activateDrawingForCurrentProposedMove() {
    const VNHCard* discarded = currentProposedMove_ ? currentProposedMove_->cardDiscarded() : nullptr;
    for (const auto& pile : *centerRowPiles_) {
        if (pile.empty()) continue;
        const VNHCardViewRef& top = pile.back();
        // The rules refuse taking back the card just discarded.
        if (!top->card() || top->card() == discarded) continue;
        top->setCardState(kVNHCardViewStateDrawable);
        if (interactionController_) interactionController_->addInteractionGestureRecognizerToCardView(*top);
        top->setUserInteractionEnabled(true);
    }
    if (drawPileView_) drawPileView_->setEnabled(true);
    startHelpTimer(kVNHHelpDrawCard);
    if (currentProposedMove_ && currentProposedMove_->isPlayMove()) startHelpTimer(kVNHHelpUndoMove);
}

void VNHGameViewController::handleCancelCardView(const VNHCardViewRef& v) {
    if (currentPlayerCardView_ == v) currentPlayerCardView_.reset();
    hideOverlaysAnimated(true);
    deactivateDrawCardViews();
    disableEmoticonSelection();
    if (currentProposedMove_) {
        if (v->cardState() == kVNHCardViewStatePlayed) playSound("Pull Played Card From Slot");
        takePlayedCardOffTrack(v);
        currentProposedMove_.reset();
        updateExpeditionValueViews();
    }
    v->setIsPanning(false);
    v->setCardState(kVNHCardViewStateHandheld);
    v->setUserInteractionEnabled(true);
    playSound("Draw Card From Expedition Stack");
    layoutHandCardsActive(true, true, true, nullptr, true, true);
    platform::NotificationCenter::defaultCenter().post(VNHGameFlowControllerPlayerCanceledCardNotification,
                                                       gameFlowController_.get());
}

void VNHGameViewController::prepareCancelForDragging(const VNHCardViewRef& v) {
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventPlayerStartedDraggingCard);
    if (v->cardState() == kVNHCardViewStateHandheld) playSound("Start Dragging Card From Hand");
    hideOverlaysAnimated(true);
    deactivateDrawCardViews();
    disableEmoticonSelection();
    takePlayedCardOffTrack(v);
    const bool hadMove = currentProposedMove_.has_value();
    currentProposedMove_.reset();
    if (hadMove) updateExpeditionValueViews();
    v->setCardState(kVNHCardViewStateHandheld);
    v->setIsPanning(true);
    currentPlayerCardView_ = v;
    layoutHandCardsActive(true, false, true, v.get(), true, true);
    View::animateWithDuration(0.1, [v] { v->setTransform(VNHCardView::cardDraggingTransform()); });
}

void VNHGameViewController::cardViewWillDropWithOutcome(const VNHCardViewRef& v, int32_t outcome, bool playable,
                                                        bool isFlick) {
    hideIndicatorsAnimated(true);
    if (outcome == VNHPanOutcomePlay && playable && !isFlick) showPlayIndicatorAnimated(true);
    if (outcome == VNHPanOutcomeDiscard && !isFlick) showDiscardIndicatorForExpeditionType(v->card()->expeditionType(), true);
    const bool presenting = outcome == VNHPanOutcomeCancel || (outcome == VNHPanOutcomePlay && !playable);
    layoutHandCardsActive(true, presenting, true, v.get(), true, true);
}

void VNHGameViewController::handleDrawCardFromDrawPileView() {
    if (!currentProposedMove_) return;
    const auto state = gameState();
    for (const auto& track : myExpeditionProgressViews_) track->setDrawPileView(drawPileView_);
    deactivateDrawCardViews();
    const VNHCard* top = state->drawPile().empty() ? nullptr : state->drawPile().back();
    VNHGameMove move = *currentProposedMove_;
    move.setIsDrawCardFromDiscardPile(false);
    move.setCardDrawn(nullptr);
    if (applyMoveToGameFlowController(move)) animatePlayersDrawFrom(drawPileView_->center(), top, true);
}

void VNHGameViewController::handleDrawCardView(const VNHCardViewRef& v) {
    if (!currentProposedMove_ || v->cardState() != kVNHCardViewStateDrawable) return;
    if (v->card() == currentProposedMove_->cardDiscarded()) return;
    for (const auto& track : myExpeditionProgressViews_) track->setDrawPileView(drawPileView_);
    deactivateDrawCardViews();
    VNHGameMove move = *currentProposedMove_;
    move.setCardDrawn(v->card());
    move.setIsDrawCardFromDiscardPile(true);
    const Point from = v->center();
    if (applyMoveToGameFlowController(move)) animatePlayersDrawFrom(from, v->card(), false);
}
