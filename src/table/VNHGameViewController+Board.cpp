// The board's bookkeeping: card views of this screen, the hand list, the
// draw choices, the score views and the game-end overlay.
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Transaction.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

VNHCardViewRef VNHGameViewController::cardViewWithFrame(const Rect& frame, const VNHCard* card) {
    auto view = VNHCardView::cardViewWithFrame(frame, card, gameFlowController_);
    // The view gets the pointer to the screen's piles, which adjustToGameStateAnimated empties and
    // refills in place, so the pointer stays the same across rebuilds.
    view->setCenterRowPilesForAccessibility(centerRowPiles_);
    return view;
}

// Turns a card view into a hand card. The recognizer and the handheld state are set on every call,
// also for a view already in the list; the list entry and the motion effect are added once.
void VNHGameViewController::addCardViewToHandCards(const VNHCardViewRef& view) {
    if (!view) return;
    if (interactionController_) interactionController_->addInteractionGestureRecognizerToCardView(*view);
    view->setCardState(kVNHCardViewStateHandheld);
    const bool known = std::find(handcardViews_.begin(), handcardViews_.end(), view) != handcardViews_.end();
    // A view of another game flow controller stays out of the list, and so does one that is known,
    // which would otherwise be listed twice and get a second motion effect.
    if (!known && view->associatedGameFlowController() == gameFlowController_) {
        view->setGameStateForAccessibility(gameState());
        handcardViews_.push_back(view);
        DWK_addDisplacementMotionEffectWithDistance(*view, 20);
    }
}

// Undoes addCardViewToHandCards. A view that is not in the list still loses its recognizer, state
// and motion effects, and the erase then removes nothing. The view stays in its superview; taking
// it out is the caller's part.
void VNHGameViewController::removeCardViewFromHandCards(const VNHCardViewRef& view) {
    if (!view) return;
    if (interactionController_) interactionController_->removeInteractionGestureRecognizerFromCardView(*view);
    view->setCardState(kVNHCardViewStateInteractionDisabled);
    DWK_removeDisplacementMotionEffects(*view);
    handcardViews_.erase(std::remove(handcardViews_.begin(), handcardViews_.end(), view), handcardViews_.end());
}

// Cards are compared by address, so the caller has to pass the very card object the view was made
// with, not an equal one.
VNHCardViewRef VNHGameViewController::handcardViewForHandcard(const VNHCard* card) const {
    for (const auto& v : handcardViews_)
        if (v->card() == card) return v;
    // Checked by every caller: a missing view means the board no longer
    // matches the game, which a rebuild mends.
    platform::logf("-[VNHGameViewController handcardViewForHandcard:ofGamePlayer:] no view for %@",
                   card ? card->identifier() : std::string("(null)"));
    return nullptr;
}

// Ends drawing from the discard piles and the draw pile. Only the top view of each pile is
// treated: the rebuild makes the ones below it with interaction already off.
void VNHGameViewController::deactivateDrawCardViews() {
    for (const auto& pile : *centerRowPiles_) {
        if (pile.empty()) continue;
        const VNHCardViewRef& top = pile.back();
        // A pile without cards still holds its bottom marker, which has no card and is passed
        // over, as is a top view in the discarded state.
        if (!top->card() || top->cardState() == kVNHCardViewStateDiscarded) continue;
        if (interactionController_) interactionController_->removeInteractionGestureRecognizerFromCardView(*top);
        top->setCardState(kVNHCardViewStateInteractionDisabled);
        top->setUserInteractionEnabled(false);
    }
    if (drawPileView_) drawPileView_->setEnabled(false);
    stopAllHelp();
}

// Works out each lane's score, its bet count and both totals from the stacks, corrected for what
// the board shows: a proposed card counts already, and an opponent's move waiting for its replay
// does not count yet. It must therefore run again whenever one of those two moves is set or
// cleared.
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
            // A copy, so that adding and removing cards below leaves the game's own stack alone.
            std::vector<const VNHCard*> cards = seat->expeditionStackForExpeditionType(t).cards();
            if (mine && proposed && proposed->expeditionType() == t) cards.push_back(proposed);
            // Only the top card can be the one taken back. The comparison is by address, so no
            // other lane loses a card.
            if (!cards.empty() && takenBack && cards.back() == takenBack) cards.pop_back();
            container->setNumberOfBetCards(VNHExpeditionStack::betCountForCards(cards), t);
            if (!cards.empty()) {
                const int64_t value = VNHExpeditionStack::expeditionValueForCards(cards);
                container->setScore(value, t);
                sum += value;
            } else {
                // An empty lane is closed instead of showing a score, and it adds nothing to the
                // total. It can be empty here although the stack is not, when its single card is
                // the one taken back.
                container->closeLidForExpeditionType(t, true);
            }
        }
        (mine ? myTotalPointsView_ : opponentTotalPointsView_)->setScorePoints(sum);
    }
}

// Undoes what laying or discarding the proposed card did to the board. It reads
// currentProposedMove_ to tell the two cases apart, so the caller must clear the proposal after
// this call, not before.
void VNHGameViewController::takePlayedCardOffTrack(const VNHCardViewRef& view) {
    if (!view) return;
    // Out of the slot, back into the screen's view where it is seen, so the
    // hand layout can take it again; the slide into the track ends here.
    if (auto slot = o_playerCardSlotOverlay.lock(); slot && view->superview() == slot) {
        // Converted while the view is still in the slot; after addSubview its centre is read in
        // the root view's coordinates, and the old numbers would make the card jump.
        const Point center = slot->convertPoint(view->center(), this->view().get());
        this->view()->addSubview(view);
        view->setCenter(center);
        slot->setUserInteractionEnabled(false);
        if (o_centerContainerView) o_centerContainerView->setUserInteractionEnabled(false);
    }
    if (view->cardState() == kVNHCardViewStatePlayed && view->isAnimating())
        view->resetIsAnimatingAndCallCompletionBlock(false, false);
    // Without a proposal neither a pile nor a track has anything to give back, and the work ends
    // with the move out of the slot.
    if (!currentProposedMove_ || !view->card()) return;
    // The remainder keeps the index within the five piles and tracks.
    const uint8_t t = view->card()->expeditionType() % 5;
    if (view->cardState() == kVNHCardViewStateDiscarded && currentProposedMove_->cardDiscarded() == view->card()) {
        auto& pile = (*centerRowPiles_)[t];
        // Only the pile's entry goes; the view itself lives on, so that the hand can take it
        // again.
        pile.erase(std::remove(pile.begin(), pile.end(), view), pile.end());
        return;
    }
    if (view->cardState() != kVNHCardViewStatePlayed || currentProposedMove_->cardPlayed() != view->card()) return;
    // The track drops the marks this card added and keeps those of the cards before it.
    myExpeditionProgressViews_[t]->removePlayedCard(view->card());
}

// Darkens or clears the board for the end of a game and sorts the views that must stay above the
// dark overlays. The shared pointers are copied into the animation block, so the views live as
// long as the block does.
void VNHGameViewController::activateGameEndOverlay(bool on) {
    auto top = o_gameEndOverlayTop.lock();
    auto bottom = o_gameEndOverlayBottom.lock();
    auto name = o_opponentNameLabel.lock();
    auto next = nextTableView();
    auto myBadge = myEmoticonBadgeView();
    const ViewRef root = view();
    auto scores = myScoresContainerView_;
    // The end view as the root view holds it (it may lie in its own container).
    ViewRef endView = currentGameEndAndInformationView();
    while (endView && endView->superview() && endView->superview() != root) endView = endView->superview();
    if (!endView || endView->superview() != root) endView = roundResultView();
    View::animateWithDuration(0.4, 0, ViewAnimationOption::BeginFromCurrentState, [=] {
        for (const auto& overlay : {top, bottom})
            if (overlay) {
                overlay->setAlpha(on ? 0.5 : 0);
                if (on) overlay->setUserInteractionEnabled(false);
            }
        // The order of these calls is the stacking order: the bottom overlay comes to the front
        // first, then the badge, then the end view.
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
        // Last: the end view stays above the badge.
        if (on && endView && endView->superview() == root) root->bringSubviewToFront(endView.get());
    });
}

// Shows the result through the installed collaborator or, without one, on a card made here. The
// game-ended event is posted in both cases, and also when there is no state to show.
void VNHGameViewController::showEndScore() {
    if (collaborators().showEndScore) {
        collaborators().showEndScore(*this);
    } else if (const auto state = gameState(); state && view()) {
        // No end-of-game view installed: the table names the result itself,
        // on a dark card in the middle of the board.
        if (auto old = roundResultView_.lock()) old->removeFromSuperview();
        const Rect b = view()->bounds();
        // Half the size is taken off the middle: in bounds of 320 by 480 the 260 by 120 card
        // starts at x 30 and y 180.
        auto card = std::make_shared<View>(Rect(b.midX() - 130, b.midY() - 60, 260, 120));
        card->setBackgroundColor(Color::black().withAlpha(0.75));
        card->layer()->setCornerRadius(12);
        card->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
        const auto me = state->myGamePlayer();
        const auto opponent = state->opponentGamePlayer();
        // A missing seat gives an empty string, which keeps its line in the label.
        const auto side = [](const std::shared_ptr<VNHGamePlayer>& seat) {
            return seat ? seat->playerName() + " " + std::to_string(seat->currentScore()) : std::string();
        };
        auto label = std::make_shared<Label>(card->bounds().insetBy(12, 8));
        // One line each: the title and the two sides, so no name is cut.
        label->setNumberOfLines(3);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(Color::white());
        label->setFont(gameFontOfSize(22));
        label->setText(platform::Bundle::main().localizedString("TABLE_ROUND_RESULT_TITLE") + "\n" + side(me) + "\n" +
                       side(opponent));
        // The spoken text is the state's own score sentence, not the three lines as shown.
        setAccessibilityLabel(*label, state->localizedTotalScoreString());
        card->addSubview(label);
        view()->addSubview(card);
        // Held weakly: the root view owns the card, and the lock above finds it on the next call,
        // so that two results never lie on each other.
        roundResultView_ = card;
    }
    if (gameFlowController_) gameFlowController_->postGameEvent(VNHEventGameEnded);
}

// The distance follows from where the card lies. With its centre at y 200 and a frame height of
// 100 it is 200 - 25 + 4 = 179 points, or 189 for expedition type 2. Sliding in moves up by it,
// the other direction down by the same amount.
AffineTransform VNHGameViewController::transformForPlayerSlideInAnimationForCardView(const VNHCardView& v,
                                                                                     bool isSlidingIn) const {
    const bool white = v.card() && v.card()->expeditionType() == 2;
    const double d = v.center().y - v.frame().height() * 0.25 + 4 + (white ? 10 : 0);
    return v.transform().concat(AffineTransform::makeTranslation(0, isSlidingIn ? -d : d));
}

// Carries the card the rest of the way up: from a centre at y 200 it moves 200 points for
// expedition type 2 and 210 for the others. Here type 2 travels 10 points less, while in the
// slide-in above it travels 10 more.
AffineTransform VNHGameViewController::transformForPlayerFinishSlideInAnimationForCardView(const VNHCardView& v) const {
    const bool white = v.card() && v.card()->expeditionType() == 2;
    const double y = v.center().y;
    return v.transform().concat(AffineTransform::makeTranslation(0, white ? -y : -(y + 10)));
}
