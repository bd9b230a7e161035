// The board's bookkeeping: card views of this screen, the hand list, the
// draw choices, the score views and the game-end overlay.
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "platform/base/Log.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

VNHCardViewRef VNHGameViewController::cardViewWithFrame(const Rect& frame, const VNHCard* card) {
    auto view = VNHCardView::cardViewWithFrame(frame, card, gameFlowController_);
    view->setCenterRowPilesForAccessibility(centerRowPiles_);
    return view;
}

void VNHGameViewController::addCardViewToHandCards(const VNHCardViewRef& view) {
    if (!view) return;
    if (interactionController_) interactionController_->addInteractionGestureRecognizerToCardView(*view);
    view->setCardState(kVNHCardViewStateHandheld);
    const bool known = std::find(handcardViews_.begin(), handcardViews_.end(), view) != handcardViews_.end();
    if (!known && view->associatedGameFlowController() == gameFlowController_) {
        view->setGameStateForAccessibility(gameState());
        handcardViews_.push_back(view);
        DWK_addDisplacementMotionEffectWithDistance(*view, 20);
    }
}

void VNHGameViewController::removeCardViewFromHandCards(const VNHCardViewRef& view) {
    if (!view) return;
    if (interactionController_) interactionController_->removeInteractionGestureRecognizerFromCardView(*view);
    view->setCardState(kVNHCardViewStateInteractionDisabled);
    DWK_removeDisplacementMotionEffects(*view);
    handcardViews_.erase(std::remove(handcardViews_.begin(), handcardViews_.end(), view), handcardViews_.end());
}

VNHCardViewRef VNHGameViewController::handcardViewForHandcard(const VNHCard* card) const {
    for (const auto& v : handcardViews_)
        if (v->card() == card) return v;
    // Checked by every caller: a missing view means the board no longer
    // matches the game, which a rebuild mends.
    platform::logf("-[VNHGameViewController handcardViewForHandcard:ofGamePlayer:] no view for %@",
                   card ? card->identifier() : std::string("(null)"));
    return nullptr;
}

void VNHGameViewController::deactivateDrawCardViews() {
    for (const auto& pile : *centerRowPiles_) {
        if (pile.empty()) continue;
        const VNHCardViewRef& top = pile.back();
        if (!top->card() || top->cardState() == kVNHCardViewStateDiscarded) continue;
        if (interactionController_) interactionController_->removeInteractionGestureRecognizerFromCardView(*top);
        top->setCardState(kVNHCardViewStateInteractionDisabled);
        top->setUserInteractionEnabled(false);
    }
    if (drawPileView_) drawPileView_->setEnabled(false);
}

void VNHGameViewController::updateExpeditionValueViews() {
    const auto state = gameState();
    if (!state) return;
    const VNHCard* takenBack =
        opponentMoveTakenBackToStartWith_ ? opponentMoveTakenBackToStartWith_->cardPlayed() : nullptr;
    const VNHCard* proposed = currentProposedMove_ ? currentProposedMove_->cardPlayed() : nullptr;
    for (const auto& seat : {state->opponentGamePlayer(), state->myGamePlayer()}) {
        if (!seat) continue;
        const bool mine = seat == state->myGamePlayer();
        const auto& container = mine ? myScoresContainerView_ : opponentScoresContainerView_;
        int64_t sum = 0;
        for (uint8_t t = 0; t < 5; ++t) {
            std::vector<const VNHCard*> cards = seat->expeditionStackForExpeditionType(t).cards();
            if (mine && proposed && proposed->expeditionType() == t) cards.push_back(proposed);
            if (!cards.empty() && takenBack && cards.back() == takenBack) cards.pop_back();
            container->setNumberOfBetCards(VNHExpeditionStack::betCountForCards(cards), t);
            if (!cards.empty()) {
                const int64_t value = VNHExpeditionStack::expeditionValueForCards(cards);
                container->setScore(value, t);
                sum += value;
            } else {
                container->closeLidForExpeditionType(t, true);
            }
        }
        (mine ? myTotalPointsView_ : opponentTotalPointsView_)->setScorePoints(sum);
    }
}

void VNHGameViewController::activateGameEndOverlay(bool on) {
    auto top = o_gameEndOverlayTop.lock();
    auto bottom = o_gameEndOverlayBottom.lock();
    auto name = o_opponentNameLabel.lock();
    auto next = nextTableView();
    auto myBadge = myEmoticonBadgeView();
    const ViewRef root = view();
    auto scores = myScoresContainerView_;
    View::animateWithDuration(0.4, 0, ViewAnimationOption::BeginFromCurrentState, [=] {
        for (const auto& overlay : {top, bottom})
            if (overlay) {
                overlay->setAlpha(on ? 0.5 : 0);
                if (on) overlay->setUserInteractionEnabled(false);
            }
        if (on && bottom) root->bringSubviewToFront(bottom.get());
        if (name) {
            name->setTextColor(on ? VNHGameEndedTextColor() : VNHDarkTextColor());
            name->setShadowColor(on ? VNHGameEndedTextShadowColor() : VNHDarkTextShadowColor());
        }
        if (next) on ? next->switchToDarkBackground() : next->switchToLightBackground();
        if (myBadge) {
            if (on)
                root->bringSubviewToFront(myBadge.get());
            else if (scores)
                root->insertSubviewAbove(myBadge, scores.get());
        }
    });
}

void VNHGameViewController::showEndScore() {
    if (collaborators().showEndScore) collaborators().showEndScore(*this);
}
