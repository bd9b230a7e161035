// The chains of view animations that show every move on the table, step by
// step: the local play (to the slot, then into the track), discard and draw,
// and the opponent's play, discard and draw. Each chain updates the board as
// it goes (tracks, piles, hand, values) and its last step tells the turn loop
// to go on; a chain whose game or board has gone in between ends quietly
// without doing so.
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Transaction.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {

// A view moves to another superview and stays where it is seen.
void moveKeepingPosition(const VNHCardViewRef& view, const ViewRef& into) {
    const auto from = view->superview();
    // A view without a superview has no position to keep and is left alone, as is one already in
    // the right place.
    if (!from || !into || from == into) return;
    // Converted before addSubview, because a centre is given in the superview's coordinates and
    // the old superview is lost once the view moves.
    const Point center = from->convertPoint(view->center(), into.get());
    into->addSubview(view);
    view->setCenter(center);
}

// Says which sound a landing card deserves. As landingOf fills it, at most one of the two flags is
// set.
struct LandingSound {
    bool bonus;
    bool crossesZero;
};

// What a card laid as the last of `after` means: the eighth card earns the
// bonus; otherwise a track lifted out of the red crosses the zero line.
LandingSound landingOf(const std::vector<const VNHCard*>& before, const std::vector<const VNHCard*>& after) {
    // Only a track of exactly eight cards counts. For example, a value going from -4 to 2 with the
    // fourth card gives crossesZero, while the same change brought by the eighth card gives bonus
    // alone. Zero itself counts as out of the red, so -4 to 0 crosses as well.
    const bool bonus = after.size() == 8;
    const bool crosses = VNHExpeditionStack::expeditionValueForCards(after) >= 0 &&
                         VNHExpeditionStack::expeditionValueForCards(before) < 0;
    return {bonus, !bonus && crosses};
}

// The first flight of a played card: 0.4 s to above its slot, shrinking.
void flyCardToSlot(const VNHCardViewRef& v, Point target, double scale, ViewAnimationOptions options,
                   std::function<void(bool finished)> completion) {
    // The completion gets the finished flag unfiltered; each caller decides what an interrupted
    // flight means for its chain.
    View::animateWithDuration(
        0.4, 0, options,
        [v, target, scale] {
            v->setCenter(target);
            v->setTransform(AffineTransform::makeScale(scale, scale));
        },
        std::move(completion));
}

bool showsGame(const VNHGameViewController& screen, const std::weak_ptr<VNHGameState>& kept) {
    // Compares the state objects by identity. A state that has been released fails to lock, so the
    // answer is false even if the screen now has no game either.
    const auto state = kept.lock();
    return state && screen.gameState() == state;
}

void playLandingSound(const LandingSound& landing) {
    if (landing.bonus)
        VNHTablePlayEffect("Expedition Achieved 8 Cards Bonus");
    else if (landing.crossesZero)
        VNHTablePlayEffect("Expedition Crossed Zero Line");
}

}  // namespace

// --- Local play ---

void VNHGameViewController::animatePlayersPlayOfCardView(const VNHCardViewRef& v) {
    // First step of the local play: fly to the slot, then animatePlayersPlayIntoTrack lays the
    // card in its track. It serves both a move proposed on this screen and one received for the
    // player, and the two kept moves tell them apart later.
    if (!v || !v->card()) return;
    // The remainder keeps the index within the five tracks, piles and offsets.
    const uint8_t t = v->card()->expeditionType() % 5;
    // Set before drawing is activated below, since that step leaves this view out of the hand's
    // fan and takes its motion effects off.
    currentPlayerCardView_ = v;
    static constexpr double kOffsets[5] = {-3, -2, -1, 0, 1};
    const auto& pile = (*centerRowPiles_)[t];
    // The column comes from the pile's base view, nudged per track: a base at x = 100 gives 97 for
    // track 0 and 101 for track 4. An empty pile falls back to the middle of the screen.
    const double x = (pile.empty() ? view()->bounds().midX() : pile.front()->center().x) + kOffsets[t];
    const auto slot = o_playerCardSlotOverlay.lock();
    // The target is the slot's lower edge, so the card's centre comes to rest there.
    const double y = slot ? slot->frame().maxY() : view()->bounds().midY();

    // Game and moves are noted as they stand now. The later steps compare them with what the
    // screen then holds, to notice a take-back, a draw or another game.
    std::weak_ptr<VNHGameState> keptState = gameState();
    const std::optional<VNHGameMove> keptProposed = currentProposedMove_;
    const std::optional<VNHGameMove> keptReceived = currentReceivedPlayerGameMove_;
    // Only a play proposed here opens the draw choices; a received move brings its own draw with
    // it.
    if (currentProposedMove_ && currentProposedMove_->cardPlayed()) activateDrawingForCurrentProposedMove();
    // Raised before the flight because cleanUpPlayedCard reads it: a draw made while the card is
    // moving must wait for the slide instead of starting a second one.
    v->setIsAnimating(true);
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    flyCardToSlot(
        v, Point{x, y}, 0.52, ViewAnimationOption::BeginFromCurrentState,
        [weak, weakV, keptState, keptProposed, keptReceived](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            if (!self || !v) return;
            const bool sameGame = showsGame(*self, keptState);
            // All three must hold: the flight reached its end, the game is the same and this
            // card's play still stands. Only then is the board changed.
            if (finished && sameGame && self->isShowingPlayOfCardView(*v, keptProposed.has_value())) {
                self->animatePlayersPlayIntoTrack(v, keptState, keptProposed, keptReceived);
                return;
            }
            // The play ends here, so the card must stop counting as animating.
            v->resetIsAnimatingAndCallCompletionBlock(false, false);
            if (!sameGame) {
                // Another card may have become the current one by now, so the reference is dropped
                // only if it is still this card. The view itself belongs to the old game and goes
                // in any case.
                if (self->currentPlayerCardView_ == v) self->currentPlayerCardView_.reset();
                v->removeFromSuperview();
            }
        });
}

// Tells whether the card's play still holds when its flight ends. A current proposal decides
// alone; failing that, a move never proposed here is checked against the received one, and a
// former proposal against the expedition's cards.
bool VNHGameViewController::isShowingPlayOfCardView(const VNHCardView& v, bool proposedHere) const {
    const VNHCard* card = v.card();
    if (!card) return false;
    // Any other proposal made meanwhile, even of another card, means this card's play is over.
    if (currentProposedMove_) return currentProposedMove_->cardPlayed() == card;
    if (!proposedHere) return currentReceivedPlayerGameMove_ && currentReceivedPlayerGameMove_->cardPlayed() == card;
    // Proposed here and no longer proposed: either taken back, or the player
    // drew meanwhile and the card now lies in the expedition.
    const auto state = gameState();
    const auto me = state ? state->myGamePlayer() : nullptr;
    if (!me) return false;
    // The whole stack is searched, so the card is found even if it is no longer the last one
    // there. A card taken back is in no stack and gives false.
    const auto& cards = me->expeditionStackForExpeditionType(card->expeditionType()).cards();
    return std::find(cards.begin(), cards.end(), card) != cards.end();
}

void VNHGameViewController::animatePlayersPlayIntoTrack(const VNHCardViewRef& v, std::weak_ptr<VNHGameState> keptState,
                                                        std::optional<VNHGameMove> keptProposed,
                                                        std::optional<VNHGameMove> keptReceived) {
    const ViewRef root = view();
    // Without a slot the card stays in its present superview, and the rest of the step goes on as
    // usual.
    const auto slot = o_playerCardSlotOverlay.lock();
    if (slot) {
        // The played card can now be dragged back out of the slot.
        slot->setUserInteractionEnabled(true);
        if (o_centerContainerView) o_centerContainerView->setUserInteractionEnabled(true);
        // Moved without a visible jump, because the card has just landed and the slide is about to
        // start from this spot.
        moveKeepingPosition(v, slot);
        // insertSubviewBelow needs both views under the same parent, hence the test. It keeps the
        // slot, and the card now inside it, beneath the draw pile.
        if (drawPileView_ && drawPileView_->superview() == root)
            root->insertSubviewBelow(slot, drawPileView_.get());
    }
    VNHTablePlayEffect("Play Card");
    // The card has landed: the tutor stops what the move has ended now, not
    // once the slide and whatever the main loop has to do after it are over.
    if (keptProposed && tutorialController_) tutorialController_->playerMoveLanded();
    // Read before the two animations, so both deal with the same card whatever happens to the
    // view.
    const VNHCard* card = v->card();
    const uint8_t t = card->expeditionType() % 5;
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    // The track's changes run beside the card's slide, as one animation of
    // the same length; the slide's end alone tells how the card fared (the
    // track's fades replace one another and would report it interrupted).
    View::animateWithDuration(0.4, 0, ViewAnimationOption::BeginFromCurrentState, [weak, card, t, keptReceived] {
        auto self = weak.lock();
        if (!self) return;
        const auto state = self->gameState();
        const auto me = state ? state->myGamePlayer() : nullptr;
        // Without a game or a seat there is no expedition to read, so track and values stay as
        // they are.
        if (!me) return;
        {
            // Gives the track's own layer changes the same length and curve as the card's slide,
            // so both arrive together. It ends with this inner block, before the values are
            // updated.
            ScopedTransaction transaction;
            Transaction::setAnimationDuration(0.4);
            Transaction::setAnimationTimingFunction(TimingFunction::easeInEaseOut());
            // The two lists show the track without and with this card, whether or not the game has
            // taken the move in yet. With 3 and 5 on the track and 8 being played, a proposal
            // still open reads 3, 5 and appends the 8; a move already applied reads 3, 5, 8 and
            // drops the 8 from the first list. Both ways landingOf gets the same pair.
            std::vector<const VNHCard*> before = me->expeditionStackForExpeditionType(t).cards();
            std::vector<const VNHCard*> after = before;
            if (self->currentProposedMove_ && self->currentProposedMove_->cardPlayed() == card) {
                after.push_back(card);  // not yet applied
            } else if (!before.empty()) {
                before.pop_back();  // applied: the card is the expedition's last
            }
            const LandingSound landing = landingOf(before, after);
            const auto& track = self->myExpeditionProgressViews_[t];
            track->addPlayedCard(card, landing.bonus);
            // Only a move made here leaves the player to draw; with a received one the draw
            // follows by itself.
            if (!keptReceived) self->prepareAccessibilityDrawButtonBelowTrack(track);
            playLandingSound(landing);
        }
        // Comes after the track has its card and runs inside the same animation.
        self->updateExpeditionValueViews();
    });
    View::animateWithDuration(
        0.4, 0, ViewAnimationOption::BeginFromCurrentState,
        [weak, v] {
            // Holds the view itself, not a weak pointer, so the transform always has a view to act
            // on.
            if (auto self = weak.lock()) v->setTransform(self->transformForPlayerSlideInAnimationForCardView(*v, true));
        },
        [weak, weakV, keptState, keptProposed, keptReceived](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            if (!self || !v) return;
            // Checked again, since another 0.4 s have passed and the game may have changed during
            // the slide.
            const bool sameGame = showsGame(*self, keptState);
            if (!finished) {
                // Taken back meanwhile: the take-back finishes the card.
                if (sameGame && v->isAnimating()) return;
                v->resetIsAnimatingAndCallCompletionBlock(!sameGame, false);
                return;
            }
            // Posted before the card's clean-up runs, while the view still carries the card the
            // event names.
            if (self->gameFlowController_)
                self->gameFlowController_->postGameEvent(VNHEventPlayerMustDrawAfterPlay, v->card());
            // Runs the clean-up a draw during the slide has left on the card.
            v->resetIsAnimatingAndCallCompletionBlock(true, true);
            // Goes on to the draw only for a move that was received, not proposed here, and that
            // is still the one being shown. For a proposal the chain rests here until the player
            // draws.
            if (!keptProposed && keptReceived && self->currentReceivedPlayerGameMove_ == keptReceived) {
                // Must be dropped before the draw starts: takeCardViewOffDrawPile removes whatever
                // view is current, which would cut this card's last slide short.
                self->currentPlayerCardView_.reset();
                // No draw of this screen finishes the card: it slides on now.
                self->slidePlayedCardOutOfSight(v);
                self->animateDrawPartOfPlayerMove(*keptReceived);
            }
        });
}

void VNHGameViewController::prepareAccessibilityDrawButtonBelowTrack(const std::shared_ptr<VNHExpeditionProgressView>& track) {
    // Made once and then reused for every track; each call only gives it a new place and new
    // texts.
    if (!accessibilityButton_) {
        accessibilityButton_ = std::make_shared<Button>(Rect());
        std::weak_ptr<VNHGameViewController> weak = self();
        accessibilityButton_->addTarget(
            this,
            [weak](Control&, const Event*) {
                if (auto self = weak.lock()) self->accessibilityDrawFromDrawPile();
            },
            ControlEvent::TouchDown);
    }
    const Rect b = track->bounds();
    // The button covers the lower half of the track. A track 200 high with its centre at y = 300
    // spans 200 to 400; the button is 100 high with its centre at 350, so it spans 300 to 400.
    accessibilityButton_->setBounds(Rect(0, 0, b.width(), b.height() / 2));
    const Point below{track->center().x, track->center().y + b.height() / 4};
    const auto area = track->superview();
    const auto outer = area ? area->superview() : nullptr;
    // The track's centre is in its parent's coordinates and is carried over to the grandparent's.
    // When either is missing, the point is used unconverted.
    accessibilityButton_->setCenter(area && outer ? area->convertPoint(below, outer.get()) : below);
    track->setDrawPileView(drawPileView_);
    setAccessibilityLabel(*accessibilityButton_, track->accessibilityLabel());
    setAccessibilityHint(*accessibilityButton_, track->accessibilityHint());
    // Only in the view tree while a screen reader runs, so it takes no touches from other players.
    // cleanUpOpponentDrawMoveCardView removes it after the opponent's move.
    if (ScreenReader::isRunning()) view()->addSubview(accessibilityButton_);
    postLayoutDidChangeWithNextAccessiblityElement(AccessibilityItem(accessibilityButton_));
}

void VNHGameViewController::accessibilityDrawFromDrawPile() {
    // The draw pile's enabled flag guards the button too, so it does nothing until
    // activateDrawingForCurrentProposedMove has opened the draw.
    if (drawPileView_ && drawPileView_->enabled()) handleDrawCardFromDrawPileView();
}

// --- Local discard ---

void VNHGameViewController::animatePlayersDiscardOfCardView(const VNHCardViewRef& v) {
    // A missing view ends the chain before it has changed anything, and leaves a line in the log.
    if (!v) {
        platform::logf("%s called with nil card view.", "-[VNHGameViewController animatePlayersDiscardOfCardView:]");
        return;
    }
    currentPlayerCardView_ = v;
    // Taken by reference because the pile itself is extended below. A view without a card goes to
    // pile 0.
    auto& pile = (*centerRowPiles_)[v->card() ? v->card()->expeditionType() % 5 : 0];
    // Fetched before the push: on an empty pile the front would otherwise be the discarded card,
    // which would then be laid on itself.
    const VNHCardViewRef base = pile.empty() ? nullptr : pile.front();
    // Must come before drawing is activated. activateDrawCardViewsForProposedMove looks at each
    // pile's top view, finds the fresh discard there and skips the pile; pushed later, the card
    // underneath would be offered instead.
    pile.push_back(v);
    const std::optional<VNHGameMove> keptProposed = currentProposedMove_;
    const std::optional<VNHGameMove> keptReceived = currentReceivedPlayerGameMove_;
    // As with a play, only a discard proposed here opens the draw choices.
    if (currentProposedMove_ && currentProposedMove_->cardDiscarded()) activateDrawingForCurrentProposedMove();
    if (overlayController_) overlayController_->positionActionOverlayInViewHierarchy();
    insertBelowPile(v);
    std::weak_ptr<VNHGameViewController> weak = self();
    // The card is heard as it lands, halfway through its flight; the tutor
    // stops then what the move has ended.
    platform::RunLoop::main().postAfter(0.2, [weak, proposedHere = keptProposed.has_value()] {
        // The sound needs no screen and is heard even if this one closes within the 0.2 s; the
        // tutor is told only of moves proposed here.
        VNHTablePlayEffect("Discard Card");
        auto self = weak.lock();
        if (proposedHere && self && self->tutorialController_) self->tutorialController_->playerMoveLanded();
    });
    std::weak_ptr<VNHCardView> weakV = v;
    View::animateWithDuration(
        0.4,
        [weak, v, base] {
            // Without a base there is no place to take over and the card stays where it is, yet
            // the completion still runs.
            if (auto self = weak.lock(); self && base) self->discardCardView(*v, *base, false);
        },
        [weak, weakV, keptProposed, keptReceived](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            // An interrupted discard simply stops here: no event is posted and no draw follows.
            if (!self || !v || !finished) return;
            if (self->gameFlowController_)
                self->gameFlowController_->postGameEvent(VNHEventPlayerMustDrawAfterDiscard, v->card());
            if (self->drawPileView_) self->drawPileView_->setIsAccessibilityWithHandcards(false);
            // Leads the screen reader to the card on the pile once it lies there.
            postLayoutDidChangeWithNextAccessiblityElement(AccessibilityItem(v));
            // The draw follows only if the received move is still the one shown and is the discard
            // of this card. Cards are matched by identifier here, not by pointer.
            if (!keptProposed && keptReceived && self->currentReceivedPlayerGameMove_ == keptReceived &&
                keptReceived->cardDiscarded() && v->card() &&
                keptReceived->cardDiscarded()->identifier() == v->card()->identifier()) {
                // Dropped first, because a draw from the pile removes the current view, and the
                // discarded card has to stay on its pile.
                self->currentPlayerCardView_.reset();
                self->animateDrawPartOfPlayerMove(*keptReceived);
            }
        });
}

// --- Local draw ---

VNHCardViewRef VNHGameViewController::takeTopCardViewOffDiscardPileIfItShows(const VNHCard* card) {
    // Takes a view off a discard pile only if it shows the wanted card on top; null means that the
    // card comes from the draw pile. The caller becomes responsible for moving or removing the
    // view.
    if (!card) return nullptr;
    auto& pile = (*centerRowPiles_)[card->expeditionType() % 5];
    // A pile with fewer than two views has at most its base, which must remain there for later
    // discards.
    if (pile.size() < 2 || pile.back()->card() != card) return nullptr;
    VNHCardViewRef top = pile.back();
    pile.pop_back();
    return top;
}

void VNHGameViewController::animateDrawPartOfPlayerMove(const VNHGameMove& move) {
    // The search also changes the pile, so it must run just once per draw. A move without a drawn
    // card takes the other branch.
    if (auto top = takeTopCardViewOffDiscardPileIfItShows(move.cardDrawn()))
        animatePlayersDrawOfExpeditionDrawStackCard(top);
    else
        animatePlayersDrawOfDrawPileCard(move.cardDrawn());
}

void VNHGameViewController::animatePlayersDrawOfExpeditionDrawStackCard(const VNHCardViewRef& v) {
    VNHTablePlayEffect("Draw Card From Expedition Stack");
    animateCardViewToHand(v);
}

void VNHGameViewController::animatePlayersDrawOfDrawPileCard(const VNHCard* card) {
    // The current view is passed by reference: the old one leaves the screen and the member now
    // holds the drawn card. The 0.4 matches the flight below, so the count changes while the card
    // moves.
    auto v = takeCardViewOffDrawPile(card, currentPlayerCardView_, 0.4);
    const Rect b = view()->bounds();
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    View::animateWithDuration(
        0.4,
        [v, b] {
            // First leg of two: the card goes to the middle at full size and upright, so it can be
            // seen before it joins the hand.
            v->setCenter(Point{b.midX(), b.midY()});
            v->setTransform(AffineTransform::identity());
        },
        [weak, weakV](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            // A flight cut short ends the chain, and the card is not added to the hand's views.
            if (self && v && finished) self->animateCardViewToHand(v);
        });
}

void VNHGameViewController::animateCardViewToHand(const VNHCardViewRef& v) {
    // Added before the layout runs, since the fan is laid out over the hand's views and would
    // otherwise leave the new card where it is.
    addCardViewToHandCards(v);
    // The loop that was running when the draw began is the one to be told at the end, so it is
    // noted now.
    std::weak_ptr<VNHGameFlowController> flow = gameFlowController_;
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    std::weak_ptr<VNHGameState> keptState = gameState();
    // The game object alone would not show a board rebuilt for the same game; the number does.
    const uint64_t generation = boardGeneration_;
    // Asks for an unanimated layout because the callers already run it inside an animation, which
    // gives the change its 0.4 s.
    const auto layout = [weak](bool active) {
        if (auto self = weak.lock()) self->layoutHandCardsActive(active, false, false, nullptr, false, true);
    };
    // The hand opens in its active form to take the card in, then closes to the inactive one, 0.8
    // s together. Neither step looks at the finished flag, so an interrupted layout still lets the
    // game go on.
    View::animateWithDuration(
        0.4, [layout] { layout(true); },
        [weak, weakV, flow, keptState, generation, layout](bool) {
            View::animateWithDuration(
                0.4, [layout] { layout(false); },
                [weak, weakV, flow, keptState, generation](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    // A board rebuilt meanwhile (another round, another game)
                    // has let go of this move: the loop is not ours to move on.
                    const auto state = keptState.lock();
                    if (self->boardGeneration_ != generation || !state || self->gameState() != state) return;
                    // Only if it is still this card: a newer one must keep its place.
                    if (auto v = weakV.lock(); v && self->currentPlayerCardView_ == v) self->currentPlayerCardView_.reset();
                    // The move has been shown in full. It is cleared before the loop goes on, so
                    // that the next move does not meet it.
                    self->currentReceivedPlayerGameMove_.reset();
                    if (auto controller = flow.lock()) self->continueGameWhenHintsAreGiven(controller);
                });
        });
}

void VNHGameViewController::continueGameWhenHintsAreGiven(const std::shared_ptr<VNHGameFlowController>& controller) {
    // Without a tutor there is nothing to wait for and the loop goes on at once.
    if (!tutorialController_) {
        controller->continueGame();
        return;
    }
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHGameFlowController> flow = controller;
    const uint64_t generation = boardGeneration_;
    // The tutor may call back much later, so the block keeps no owner alive and checks everything
    // again when it runs.
    tutorialController_->performWhenHintsAreGiven([weak, flow, generation] {
        auto self = weak.lock();
        auto controller = flow.lock();
        // Not when the board was rebuilt or another game came meanwhile.
        if (self && controller && self->boardGeneration_ == generation && self->gameFlowController_ == controller)
            controller->continueGame();
    });
}

void VNHGameViewController::cleanUpPlayedCard() {
    // The member is emptied first and the view is kept in a local, so nothing called below can
    // find this card as the current one any more.
    const VNHCardViewRef v = std::move(currentPlayerCardView_);
    currentPlayerCardView_.reset();
    if (!v) return;
    const int32_t state = v->cardState();
    removeCardViewFromHandCards(v);
    if (state != kVNHCardViewStatePlayed) return;  // a discarded card stays on its pile
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    // Shared by both cases below. Weak pointers matter here because the block may be stored on the
    // very card it refers to.
    auto slideOn = [weak, weakV](bool) {
        auto self = weak.lock();
        if (auto v = weakV.lock(); self && v) self->slidePlayedCardOutOfSight(v);
    };
    // A card still on its way cannot start its last slide yet. The block waits on the card and
    // runs when animatePlayersPlayIntoTrack ends its slide; a card at rest goes on at once.
    if (v->isAnimating())
        v->setAnimationCompletionBlock(std::move(slideOn));  // after the slide into the slot
    else
        slideOn(true);
}

// Last step of a played card, reached from cleanUpPlayedCard after a draw made here, or directly
// from the slide into the track for a received move.
void VNHGameViewController::slidePlayedCardOutOfSight(const VNHCardViewRef& v) {
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    View::animateWithDuration(
        0.4,
        [weak, v] {
            if (auto self = weak.lock()) v->setTransform(self->transformForPlayerFinishSlideInAnimationForCardView(*v));
        },
        [weak, weakV](bool) {
            // The view goes even if the slide was interrupted or the screen has closed.
            if (auto v = weakV.lock()) v->removeFromSuperview();
            auto self = weak.lock();
            if (!self) return;
            // Undoes what animatePlayersPlayIntoTrack switched on: with the card gone there is
            // nothing left in the slot to drag.
            if (auto slot = self->o_playerCardSlotOverlay.lock()) slot->setUserInteractionEnabled(false);
            if (self->o_centerContainerView) self->o_centerContainerView->setUserInteractionEnabled(false);
        });
}

// --- Opponent play and discard ---

void VNHGameViewController::animateOpponentsPlayOfCardView(const VNHCardViewRef& v, const VNHGameMove& move) {
    // Opponent's counterpart of the local play, carrying the move along so that its draw can be
    // shown at the end.
    if (!v || !v->card()) return;
    const uint8_t t = v->card()->expeditionType() % 5;
    static constexpr double kOffsets[5] = {6, 3, -1, -5, -8};
    const auto& pile = (*centerRowPiles_)[t];
    // Here the top view of the pile gives the column, with other nudges than for the local side: a
    // top at x = 100 gives 106 for track 0 and 92 for track 4.
    const double x = (pile.empty() ? view()->bounds().midX() : pile.back()->center().x) + kOffsets[t];
    const auto slot = o_opponentCardSlotOverlay.lock();
    // The card stops with its centre 36 points above the slot's lower edge.
    const double y = (slot ? slot->frame().maxY() : 0) - 36;
    currentOpponentCardView_ = v;
    // Placed beneath the hand, so the flying card never covers the player's own cards.
    view()->insertSubviewBelow(v, handCardZOrderView_.get());
    VNHTablePlayEffect("Play Card");
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    flyCardToSlot(
        v, Point{x, y}, 0.51, ViewAnimationOption::None,
        [weak, weakV, move, t](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            if (!v) return;
            // A broken flight takes the card off the screen and stops before the track, the values
            // or the draw are touched.
            if (!self || !finished) {
                v->removeFromSuperview();
                return;
            }
            self->animateOpponentsPlayIntoTrack(v, move, t);
        });
}

void VNHGameViewController::animateOpponentsPlayIntoTrack(const VNHCardViewRef& v, const VNHGameMove& move, uint8_t t) {
    // Done before the slide so that the card moves within the slot's own view; its place on the
    // screen stays the same.
    moveKeepingPosition(v, o_opponentCardSlotOverlay.lock());
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    // As for the local play: the track beside the card, the card's slide
    // alone deciding how the chain goes on.
    View::animateWithDuration(0.4, 0, ViewAnimationOption::BeginFromCurrentState, [weak, weakV, t] {
        auto self = weak.lock();
        auto v = weakV.lock();
        if (!self) return;
        if (!v) {
            platform::logf("");
            return;
        }
        const auto state = self->gameState();
        const auto seat = state ? state->opponentGamePlayer() : nullptr;
        if (seat && v->card()) {
            ScopedTransaction transaction;
            Transaction::setAnimationDuration(0.4);
            Transaction::setAnimationTimingFunction(TimingFunction::easeInEaseOut());
            // The move is applied: the card is the expedition's last.
            const std::vector<const VNHCard*> after = seat->expeditionStackForExpeditionType(t).cards();
            // The list without the card is made by dropping the last entry: 2, 6, 9 after the move
            // means 2, 6 before it. The empty test protects pop_back.
            std::vector<const VNHCard*> before = after;
            if (!before.empty()) before.pop_back();
            const LandingSound landing = landingOf(before, after);
            self->opponentExpeditionProgressViews_[t]->addPlayedCard(v->card(), landing.bonus);
            playLandingSound(landing);
        }
        // Values and light follow the track's change and run in the same animation.
        self->updateExpeditionValueViews();
        self->showIndicatorLightForExpeditionType(t);
    });
    View::animateWithDuration(
        0.4, 0, ViewAnimationOption::BeginFromCurrentState,
        [v] { v->setTransform(v->transform().translated(0, 144)); },
        [weak, weakV, move](bool finished) {
            // By now the track shows the card itself, so the flying view goes however the slide
            // ended.
            if (auto v = weakV.lock()) v->removeFromSuperview();
            auto self = weak.lock();
            if (!self || !finished) return;
            // Cleared here because the view is already off the screen; the draw sets the member
            // anew.
            self->currentOpponentCardView_.reset();
            self->animateDrawPartOfOpponentMove(move);
        });
}

void VNHGameViewController::animateOpponentsDiscardOfCardView(const VNHCardViewRef& v, const VNHGameMove& move) {
    // Opponent's counterpart of the local discard. The card joins the pile's list at once, before
    // it has flown there.
    if (!v) return;
    currentOpponentCardView_ = v;
    auto& pile = (*centerRowPiles_)[v->card() ? v->card()->expeditionType() % 5 : 0];
    // Read before the push, for the same reason as in the local discard: an empty pile must give
    // null and not the card itself.
    const VNHCardViewRef base = pile.empty() ? nullptr : pile.front();
    pile.push_back(v);
    const auto holder = base ? base->superview() : nullptr;
    // When the piles share a parent with the draw pile, the card goes in right below it and flies
    // beneath it; otherwise insertBelowPile finds the place.
    if (holder && drawPileView_ && drawPileView_->superview() == holder)
        holder->insertSubviewBelow(v, drawPileView_.get());
    else
        insertBelowPile(v);
    std::weak_ptr<VNHGameViewController> weak = self();
    View::animateWithDuration(
        0.4,
        [weak, v, base] {
            VNHTablePlayEffect("Discard Card");
            // The opponent's last discard is marked until his next move.
            if (auto self = weak.lock(); self && base) self->discardCardView(*v, *base, true);
        },
        [weak, move](bool finished) {
            auto self = weak.lock();
            if (!self || !finished) return;
            // Let go before the draw: takeCardViewOffDrawPile would otherwise remove the card that
            // has just been laid on the pile.
            self->currentOpponentCardView_.reset();
            self->animateDrawPartOfOpponentMove(move);
        });
}

// --- Opponent draw ---

void VNHGameViewController::animateDrawPartOfOpponentMove(const VNHGameMove& move) {
    const auto state = gameState();
    const auto moveState = move.gameState();
    // The move may carry another state object for the same game, so game and rematch are compared
    // by their ids instead of by pointer. A move without a state is accepted as it is.
    if (!state || (moveState && (moveState->UUID() != state->UUID() || moveState->rematchID() != state->rematchID())))
        return;
    // Only a discard lying on top can be shown as such; anything else, a move naming no drawn card
    // included, is shown as a draw from the pile.
    if (auto top = takeTopCardViewOffDiscardPileIfItShows(move.cardDrawn()))
        animateOpponentsDrawOfExpeditionDrawStackCard(top);
    else
        animateOpponentsDrawOfDrawPileCard();
}

void VNHGameViewController::animateOpponentsDrawOfExpeditionDrawStackCard(const VNHCardViewRef& v) {
    // Put back in order below the pile first, so the card starts its flight from beneath the draw
    // pile.
    insertBelowPile(v);
    VNHTablePlayEffect("Draw Card From Expedition Stack");
    animateOpponentsDrawnCardToLastDrawIndicator(v);
}

void VNHGameViewController::animateOpponentsDrawOfDrawPileCard() {
    // Passes no card, so the view is built without one and the opponent's draw is not given away.
    // The 0.6 is the length of the flight that follows.
    animateOpponentsDrawnCardToLastDrawIndicator(takeCardViewOffDrawPile(nullptr, currentOpponentCardView_, 0.6));
}

void VNHGameViewController::animateOpponentsDrawnCardToLastDrawIndicator(const VNHCardViewRef& v) {
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    View::animateWithDuration(
        0.6,
        [weak, v] {
            if (auto self = weak.lock()) self->adjustCardViewForAnimationToLastCardIndicator(*v);
        },
        [weak, weakV](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            // The flag is handed on and not tested here, because even a broken flight needs the
            // clean-up.
            if (self && v) self->animateOpponentDrawMoveOfCardView(v, finished);
        });
}

void VNHGameViewController::animateOpponentDrawMoveOfCardView(const VNHCardViewRef& v, bool previousAnimationFinished) {
    // The card and the move's leftovers are cleared away, but passing false keeps the turn loop
    // from being told to go on.
    if (!previousAnimationFinished) {
        cleanUpOpponentDrawMoveCardView(v, false);
        return;
    }
    // The card lies over the indicator while that changes and then fades away to show it.
    if (auto mini = opponentLastDrawIndicatorView(); mini && mini->superview())
        mini->superview()->insertSubviewAbove(v, mini.get());
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    // The indicator's own changes run beside the fade; the fade alone tells
    // whether the chain ran to its end.
    const VNHCard* card = v->card();
    View::animateWithDuration(0.2, [weak, card] {
        if (auto self = weak.lock()) self->showLastDrawIndicatorViewWithCard(card);
    });
    // Fading is enough here; the clean-up takes the invisible view off the screen.
    View::animateWithDuration(
        0.2, [v] { v->setAlpha(0); },
        [weak, weakV](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            if (self && v) self->cleanUpOpponentDrawMoveCardView(v, finished);
        });
}

// Common end of the opponent's draw, finished or not. It brings the accessibility texts up to
// date, clears the move's views and records, and only then decides whether the loop goes on.
void VNHGameViewController::cleanUpOpponentDrawMoveCardView(const VNHCardViewRef& v, bool finished) {
    updateAccessibilityLabelForPlayerInfoButton();
    const auto state = gameState();
    const auto me = state ? state->myGamePlayer() : nullptr;
    if (drawPileView_) {
        // Reverses what the local discard switched off: it is the player's turn to look at the
        // hand again, so the pile reads it out. Without a seat the list is empty.
        drawPileView_->setIsAccessibilityWithHandcards(true);
        drawPileView_->setHandcardsForAccessiblityText(me ? me->handCards() : std::vector<const VNHCard*>{});
    }
    // The focus goes to the info button only while fewer than 43 cards are left; at 43 or more it
    // stays where it is.
    if (state && state->drawPile().size() < 43)
        if (auto info = o_infoButton.lock()) postLayoutDidChangeWithNextAccessiblityElement(AccessibilityItem(info));
    if (accessibilityButton_) accessibilityButton_->removeFromSuperview();
    if (v) v->removeFromSuperview();
    currentOpponentCardView_.reset();
    mostRecentOpponentGameMove_.reset();
    // A board rebuilt during the chain has ended the move's showing already.
    if (!finished || !isInOpponentMoveAnimation_) return;
    // Lowered before the loop is told, so the next step does not find the opponent's move still
    // marked as running. It also keeps a second clean-up from continuing the game twice.
    isInOpponentMoveAnimation_ = false;
    if (gameFlowController_) gameFlowController_->continueGame();
}

// Shared start of both players' draws from the pile. The caller's current view is replaced by the
// new card, and the caller then runs the flight.
VNHCardViewRef VNHGameViewController::takeCardViewOffDrawPile(const VNHCard* card, VNHCardViewRef& current,
                                                              double flight) {
    auto v = drawPileCardViewWithCard(card);
    // Whatever view is still current leaves the screen at once. A caller whose card must stay, on
    // a pile or in its last slide, has to reset the member beforehand.
    if (current) current->removeFromSuperview();
    current = v;
    VNHTablePlayEffect("Draw Card From Draw Pile");
    const auto state = gameState();
    // Turned into text now, so the number belongs to this draw even if the state changes during
    // the flight. Without a game it reads 0.
    const std::string remaining = platform::format("%lu", (unsigned long)(state ? state->drawPile().size() : 0));
    // The pile's count changes while the card leaves it, not before; beside
    // the card's flight, so that only the flight decides how the chain goes on.
    std::weak_ptr<VNHGameViewController> weak = self();
    View::animateWithDuration(flight, [weak, remaining] {
        if (auto self = weak.lock(); self && self->drawPileView_) self->drawPileView_->setRemainingCardsText(remaining);
    });
    return v;
}

VNHCardViewRef VNHGameViewController::drawPileCardViewWithCard(const VNHCard* card) {
    auto v = cardViewWithFrame(Rect(Point{0, 0}, VNHCardView::handCardSize()), card);
    // The card starts at 0.6 of its size and turned by about 8 degrees (0.1396 radians) against
    // the positive direction, to match a card lying on the pile.
    v->setTransform(AffineTransform::makeScale(0.6, 0.6).rotated(-0.13962634));
    const Point c = drawPileView_ ? drawPileView_->center() : Point{0, 0};
    v->setCenter(Point{c.x + 5, c.y - 1});
    // Directly above the pile when both have the same parent; otherwise on top of everything in
    // the screen's view.
    if (drawPileView_ && drawPileView_->superview() == view())
        view()->insertSubviewAbove(v, drawPileView_.get());
    else
        view()->addSubview(v);
    return v;
}

// --- Draw choices ---

void VNHGameViewController::activateDrawingForCurrentProposedMove() {
    // Order matters: stopping all help after the next line would also end the undo timer it
    // starts.
    stopAllHelp();
    startHelpTimer(kVNHHelpUndoMove);
    std::weak_ptr<VNHGameViewController> weak = self();
    View::animateWithDuration(0.3, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->drawPileView_) self->drawPileView_->setEnabled(true);
        // Reads the proposal when the block runs, not when it was made, so the choices fit the
        // current move.
        self->activateDrawCardViewsForProposedMove(self->currentProposedMove_);
        // The played or discarded card is left out of the fan, since its own animation is moving
        // it. No animation of its own is asked for, as this block already supplies one.
        self->layoutHandCardsActive(true, false, true, self->currentPlayerCardView_.get(), false, true);
    });
    // Motion effects would add their own offset to a card that now has to lie exactly in a slot or
    // on a pile.
    if (currentPlayerCardView_) DWK_removeDisplacementMotionEffects(*currentPlayerCardView_);
}

// Makes the top card of each discard pile drawable, except the one this move has just discarded.
// Without a move, or with a play, nothing is held back.
void VNHGameViewController::activateDrawCardViewsForProposedMove(const std::optional<VNHGameMove>& move) {
    const VNHCard* discarded = move ? move->cardDiscarded() : nullptr;
    for (const auto& pile : *centerRowPiles_) {
        if (pile.empty()) continue;
        const VNHCardViewRef& top = pile.back();
        // A card may not be drawn back in the move that discarded it.
        if (!top->card() || top->card() == discarded) continue;
        // State, recogniser and touch go together: a card marked as drawable but closed to touches
        // could not be picked up.
        top->setCardState(kVNHCardViewStateDrawable);
        if (interactionController_) interactionController_->addInteractionGestureRecognizerToCardView(*top);
        top->setUserInteractionEnabled(true);
    }
    // Started whether or not a discard can be drawn, as the draw pile remains a choice.
    startHelpTimer(kVNHHelpDrawCard);
}
