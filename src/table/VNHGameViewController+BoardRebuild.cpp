// The board rebuilt from the game state: tracks, discard piles, hand, draw
// pile, badges, chooser, scores and indicators. When the opponent made the
// last move of a running game whose results the local player has not seen,
// the board shows the game as it stood before that move, so that the game
// start can replay it with its animations.
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGameServices.h"
#include "platform/base/Format.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Transaction.h"
#include "table/VNHGameServiceStatusLine.h"
#include "table/VNHGameViewController.h"
#include "table/VNHPlayerPictures.h"
#include "table/VNHTableArt.h"
#include "foundation_ui/VNHUIImageAdditions.h"

using namespace platform::ui;

// Each view goes directly under the draw pile and so above those inserted earlier: the order of
// calls builds the stack from the bottom up. While the pile is not in the root view, the view is
// simply added on top.
void VNHGameViewController::insertBelowPile(const ViewRef& view) {
    if (drawPileView_ && drawPileView_->superview() == this->view())
        this->view()->insertSubviewBelow(view, drawPileView_.get());
    else
        this->view()->addSubview(view);
}

void VNHGameViewController::dropCardsInPlay() {
    // The loop goes over the addresses of the two members, so that the reset clears the members
    // and not copies.
    for (VNHCardViewRef* v : {&currentPlayerCardView_, &currentOpponentCardView_})
        if (*v) {
            (*v)->removeFromSuperview();
            v->reset();
        }
    currentProposedMove_.reset();
    // A new number for the board that follows: one remembered from before the drop no longer
    // matches.
    ++boardGeneration_;
    if (interactionController_) interactionController_->setCurrentCardView(nullptr);
}

// Rematch state 3 is enough by itself. Otherwise the local player must have seen the results, and
// either the rematch state is not 0 or the opponent is an AI. Against a human with rematch state 0
// the answer is false even when the results were seen.
bool VNHGameViewController::gameIsFinishedAndSeen() const {
    const auto state = gameState();
    if (!state) return false;
    const auto me = state->myGamePlayer();
    const auto opponent = state->opponentGamePlayer();
    if (state->rematchState() == 3) return true;
    return me && me->hasSeenResults() && (state->rematchState() != 0 || (opponent && opponent->isAI()));
}

// Tears down what the board shows and builds it again from the game state, in numbered steps whose
// order matters: the move taken back in step 5 shapes most of the later ones. Without a game state
// the view is loaded and nothing on it is touched.
void VNHGameViewController::adjustToGameStateAnimated(bool animated) {
    loadViewIfNeeded();
    const ViewRef& root = view();
    const auto state = gameState();
    if (!state) return;
    const auto me = state->myGamePlayer();
    const auto opponent = state->opponentGamePlayer();

    // 1-3. Transient state and the card views of piles and hand go.
    updateOpponent();
    isInOpponentMoveAnimation_ = false;
    hideOverlaysAnimated(animated);
    // Also clears the proposed move, so the scores in step 11 count only cards that are in the
    // stacks.
    dropCardsInPlay();
    for (auto& pile : *centerRowPiles_) {
        for (const auto& v : pile) v->removeFromSuperview();
        pile.clear();
    }
    for (const auto& v : handcardViews_) v->removeFromSuperview();
    handcardViews_.clear();

    // 4. Tracks, scores and totals back to the start.
    const std::string opponentName = opponent ? opponent->playerName() : std::string();
    for (const auto* side : {&myExpeditionProgressViews_, &opponentExpeditionProgressViews_})
        for (const auto& track : *side) {
            track->resetToInitialState();
            track->setOpponentName(opponentName);
        }
    myScoresContainerView_->resetToInitalStateAnimated(animated);
    opponentScoresContainerView_->resetToInitalStateAnimated(animated);
    myTotalPointsView_->setScorePoints(0);
    opponentTotalPointsView_->setScorePoints(0);

    // 5. The opponent's last move, taken back so the game start can replay it.
    const auto& log = state->playLog();
    // The move is kept in the member, not just locally, because updateExpeditionValueViews reads
    // it in step 11 to leave the same card out of the scores. M is a reference to that member, so
    // steps 6 to 13 see the board as it stood before the move.
    if (state->rematchState() != 3 && !log.empty() && me && !me->hasSeenResults() &&
        log.back().gamePlayer() && !log.back().gamePlayer()->isMe())
        opponentMoveTakenBackToStartWith_ = log.back();
    const std::optional<VNHGameMove>& M = opponentMoveTakenBackToStartWith_;
    const VNHCard* P = M ? M->cardPlayed() : nullptr;
    const VNHCard* D = M ? M->cardDiscarded() : nullptr;

    // 6. Tracks.
    const auto fillTracks = [&] {
        for (const auto& seat : {me, opponent}) {
            if (!seat) continue;
            const auto& tracks = seat == me ? myExpeditionProgressViews_ : opponentExpeditionProgressViews_;
            for (uint8_t t = 0; t < 5 && t < tracks.size(); ++t) {
                // A copy, from which the replayed card can be dropped without changing the game.
                // The whole stack is laid at once, which works because step 4 emptied the track.
                std::vector<const VNHCard*> cards = seat->expeditionStackForExpeditionType(t).cards();
                if (!cards.empty() && P && cards.back() == P) cards.pop_back();
                tracks[t]->addPlayedCards(cards);
            }
        }
    };
    // A track takes its timing from the caller, so the view animation and the layer transaction
    // are given the same 0.2 seconds; otherwise its mask and its marks could drift apart.
    if (animated) {
        View::animateWithDuration(0.2, 0, ViewAnimationOption::BeginFromCurrentState, [&] {
            ScopedTransaction transaction;
            Transaction::setAnimationDuration(0.2);
            Transaction::setAnimationTimingFunction(TimingFunction::easeInEaseOut());
            fillTracks();
        });
    } else {
        ScopedTransaction transaction;
        // Without this, the layer changes would still animate by themselves in a rebuild meant to
        // be instant.
        Transaction::setDisableActions(true);
        fillTracks();
    }

    // 7. The draw pile, made once.
    const Rect rb = root->bounds();
    // The pile has to be in the root view before steps 8 and 9, whose views are inserted below it.
    if (!drawPileView_) {
        drawPileView_ = std::make_shared<VNHDrawPileView>(Rect());
        const Size s = drawPileView_->bounds().size;
        // The pile keeps the size it gave itself and hangs over the corner: 8 points past the
        // right edge, and 34 points past the bottom on a long screen or 48 on others.
        drawPileView_->setFrame(Rect(rb.maxX() - s.width + 8, rb.maxY() - s.height + 4 + (DWK_isLongScreen() ? 30 : 44),
                                     s.width, s.height));
        root->addSubview(drawPileView_);
    }
    root->insertSubviewAbove(handCardZOrderView_, drawPileView_.get());
    if (overlayController_) overlayController_->setAboveSubview(drawPileView_);
    if (interactionController_) interactionController_->setDrawPile(drawPileView_);

    // 8. The discard row's background.
    const double B = o_centerContainerView->frame().maxY();
    auto rowBackground = std::make_shared<ImageView>(VNHTableImage("DiscardPilesBackground.png"));
    rowBackground->setFrame(Rect(0, B + 69, rowBackground->frame().width(), rowBackground->frame().height()));
    rowBackground->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    adjustViewCenterForLongphone(*rowBackground, 1);
    // Made anew on each rebuild, so the former one has to go. Inserted before the piles, it lies
    // under them.
    if (auto old = centerRowBackgroundImageView_.lock()) old->removeFromSuperview();
    insertBelowPile(rowBackground);
    centerRowBackgroundImageView_ = rowBackground;

    // 9. Discard piles.
    const Size size = VNHCardView::handCardSize();
    for (uint8_t t = 0; t < 5; ++t) {
        // The marker is the first entry of every pile and carries no card. It keeps the pile from
        // being empty and gives the cards above it their place.
        auto marker = cardViewWithFrame(Rect(Point{0, 300}, size), nullptr);
        marker->setTransform(VNHCardView::drawCardScaleTransform());
        marker->configureAsBottomDrawStackCardForExpeditionType(t);
        insertBelowPile(marker);
        // The centres lie 64 points apart: x is 33, 97, 161, 225 and 289 before the adjustment for
        // long phones.
        marker->setCenter(Point{33.0 + 64.0 * t, B + 107});
        adjustViewCenterForLongphone(*marker, 1);
        (*centerRowPiles_)[t].push_back(marker);
        std::vector<const VNHCard*> cards = state->expeditionDrawPiles()[t];
        // Undoes the opponent's move on this pile. If the pile holds 3 and 5 and the opponent drew
        // an 8 from it, the 8 goes back on top. If the opponent discarded that 8 here, it comes
        // off the top again.
        if (M && M->isDrawCardFromDiscardPile() && M->cardDrawn() && M->cardDrawn()->expeditionType() == t)
            cards.push_back(M->cardDrawn());
        else if (!cards.empty() && D && cards.back() == D)
            cards.pop_back();
        for (const VNHCard* card : cards) {
            auto v = cardViewWithFrame(Rect(Point{0, 300}, size), card);
            discardCardView(*v, *marker, false);
            v->setUserInteractionEnabled(false);
            // Set after discardCardView so that this state is the one that stays:
            // deactivateDrawCardViews in step 11 passes over a top card in the discarded state.
            v->setCardState(kVNHCardViewStateInteractionDisabled);
            insertBelowPile(v);
            (*centerRowPiles_)[t].push_back(v);
        }
    }

    // 10. The hand, laid out properly by step 11.
    Rect frame(Point{0, 300}, size);
    if (me)
        for (const VNHCard* card : me->handCards()) {
            auto v = cardViewWithFrame(frame, card);
            addCardViewToHandCards(v);
            root->addSubview(v);
            // Rough overlapping rows as a starting place. Were a card 60 points wide, the step
            // would be 34, and after the eighth card, at x 238, the next would end at 332, past
            // 320, and so start a new row at x 0.
            frame = frame.offsetBy(size.width / 3 + 14, 0);
            if (frame.maxX() > 320) frame = Rect(0, frame.minY() + size.height / 3 + 12, size.width, size.height);
        }

    // 11.
    deactivateDrawCardViews();
    // Needs the complete hand list from step 10. The scores after it leave out the move taken
    // back, as the tracks do.
    layoutHandCardsActive(false, false, false, nullptr, false, false);
    updateExpeditionValueViews();

    // 12. The draw pile's count: the opponent's draw from it is not shown yet.
    const size_t remaining = state->drawPile().size() + ((M && !M->isDrawCardFromDiscardPile()) ? 1 : 0);
    drawPileView_->setRemainingCardsText(platform::format("%lu", (unsigned long)remaining));
    drawPileView_->setHandcardsForAccessiblityText(me ? me->handCards() : std::vector<const VNHCard*>{});

    // 13. Indicators.
    if (M) {
        clearAllIndicatorLights();
        resetLastDrawIndicatorView();
        // With players taking turns, the newest entry is the move taken back, the second is the
        // local player's and the third is the opponent's previous one: in a log of five, index 2.
        // A shorter log leaves the indicator reset.
        if (log.size() > 2) {
            const VNHGameMove& third = log[log.size() - 3];
            showLastDrawIndicatorViewWithCard(third.isDrawCardFromDiscardPile() ? third.cardDrawn() : nullptr);
        }
    } else {
        indicateLastOpponentMoveAnimated(animated);
    }

    // 14. Badges: the last two moves, newest first.
    auto myBadge = myEmoticonBadgeView();
    auto opponentBadge = opponentEmoticonBadgeView();
    if (myBadge) myBadge->setGameStateMoveEmoticon(0, false);
    if (opponentBadge) opponentBadge->setGameStateMoveEmoticon(0, false);
    // Reads the full log, so the move taken back shows its emoticon already. Both badges were set
    // to 0 first, because with fewer than two moves one of them gets no value here. A move without
    // a player counts as the opponent's.
    for (size_t i = 0; i < 2 && i < log.size(); ++i) {
        const VNHGameMove& move = log[log.size() - 1 - i];
        const bool mine = move.gamePlayer() && move.gamePlayer()->isMe();
        if (auto badge = mine ? myBadge : opponentBadge) badge->setGameStateMoveEmoticon(move.emoticonType(), true);
    }

    // 15. A tutorial game gets a new hint engine.
    if (tutorialController_) {
        // Detached from the game flow before it is let go, in case someone else still holds the
        // old engine.
        tutorialController_->setGameFlowController(nullptr);
        tutorialController_.reset();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this,
                                                                 "VNHTutorialHintDidShowBasicIntroductionNotification");
    if (state->tutorialType() != 0 && collaborators().makeTutorialController) {
        tutorialController_ = collaborators().makeTutorialController();
        if (tutorialController_) tutorialController_->setGameFlowController(gameFlowController_);
    }

    // 16. The chooser. The desktop has no tweet sheet, so the tweet button stays away.
    if (auto chooser = emoticonSelectionButtonView()) {
        chooser->setHidden(false);
        chooser->dismissBubbleViewAnimated(false);
        // Reads the badge that step 14 has just filled, so the chooser must come after it.
        chooser->setShowsX(myBadge && myBadge->currentEmoticonType() != 0);
        chooser->setSelectedEmoticonType(0);
        chooser->setTwitterButtonEnabled(true);
        chooser->setShowsTwitter(false);
    }
    enableEmoticonSelection();

    // 17. A finished game shows its end.
    if (gameIsFinishedAndSeen()) {
        // The overlay comes before the result, so that a result card added by showEndScore lies
        // above it.
        hideEmoticonSelectionButtonAnimated(animated);
        activateGameEndOverlay(true);
        showEndScore();
    } else {
        // Needed for a running game too: the same screen may still carry the dark overlay of a
        // finished one.
        activateGameEndOverlay(false);
    }

    // 18.
    if (collaborators().setPlayerIsInOnlineGame) collaborators().setPlayerIsInOnlineGame(state->gameType() != 0);
    // An online game says when its moves cannot reach the service.
    updateServiceStatusLine();
}

// Does not load the view just for the line. A game of type 0 gets the line as well, but not
// wanted, and so it stays hidden even when a turn is marked refused.
void VNHGameViewController::updateServiceStatusLine() {
    const auto state = gameState();
    if (!state || !isViewLoaded()) return;
    VNHGameServiceStatusLine::showIn(*view(), state->gameType() != 0)
        ->setTurnRefused(VNHGameServices::shared().flowServices()->isTurnRefused(*state));
}

// Fills in the opponent's name and picture. Without a game or an opponent both are blanked, so
// nothing of the previous opponent stays on the table.
void VNHGameViewController::updateOpponent() {
    const auto state = gameState();
    const auto opponent = state ? state->opponentGamePlayer() : nullptr;
    if (auto name = o_opponentNameLabel.lock()) {
        name->setText(opponent ? opponent->playerName() : std::string());
        setIsAccessibilityElement(*name, false);
    }
    updateAccessibilityLabelForPlayerInfoButton();
    if (o_opponentPhotoImageView) {
        const ImageRef photo = opponent ? VNHAvatarImageForPlayer(opponent->player().get()) : nullptr;
        o_opponentPhotoImageView->setImage(photo);
        // The highlighted picture is derived from the photo and is cleared with it, since there is
        // nothing to derive it from when the photo is null.
        o_opponentPhotoImageView->setHighlightedImage(photo ? VNH_buttonHighlightedImage(*photo) : nullptr);
    }
}
