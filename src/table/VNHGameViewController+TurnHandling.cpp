// The screen's answers to the turn loop. The loop goes on only when the
// screen has shown a move: every applied move is animated, and the end of
// its animation chain calls continueGame(). An interrupted chain (the board
// rebuilt, another game shown) does not.
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {
// Posted by the tutorial once its basic introduction has been shown.
constexpr const char* VNHTutorialHintDidShowBasicIntroductionNotificationName =
    "VNHTutorialHintDidShowBasicIntroductionNotification";

// The sound of a round's end by the stored result; none without a result.
const char* endOfRoundSound(const VNHGameResult* result, uint8_t tutorialType) {
    if (!result || tutorialType == 2) return nullptr;
    switch (uint16_t(result->outcome())) {
    case 2: return "Win Game";
    case 1: return "Tie Game";
    case 0: return "Lose Game";
    case 0xFFFF:
        if (tutorialType != 1) return nullptr;
        if (result->localScore() > result->opponentScore()) return "Win Game";
        if (result->localScore() < result->opponentScore()) return "Lose Game";
        return "Tie Game";
    default: return nullptr;
    }
}
}  // namespace

void VNHGameViewController::gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) {
    const auto state = controller.gameState();
    if (!state || !state->currentPlayer() || !state->currentPlayer()->isMe()) {
        platform::logf("%s It never should not be my move when this call is coming in!",
                       "-[VNHGameViewController gameFlowControllerIsWaitingForPlayerMove:]");
        return;
    }
    controller.postGameEvent(VNHEventPlayerMustPlay);
    disableEmoticonSelection();
    layoutHandCardsActive(true, true, true, nullptr, true, true);
    startHelpTimer(kVNHHelpPlayCard);
}

bool VNHGameViewController::applyMoveToGameFlowController(VNHGameMove move) {
    const auto state = gameState();
    if (!gameFlowController_ || !state) return false;
    auto chooser = emoticonSelectionButtonView();
    move.setEmoticonType(chooser ? chooser->selectedEmoticonType() : 0);
    enableEmoticonSelection();
    for (const auto& v : handcardViews_) v->setUserInteractionEnabled(false);
    const size_t before = state->playLog().size();
    stopAllHelp();
    gameFlowController_->applyGameMove(move);
    if (state->playLog().size() > before) return true;
    restoreHandAfterRefusedMove();
    return false;
}

void VNHGameViewController::restoreHandAfterRefusedMove() {
    // The rules refused the move: the card goes back, the hand opens again.
    if (auto c = currentPlayerCardView_) handleCancelCardView(c);
    currentProposedMove_.reset();
    for (const auto& v : handcardViews_) {
        v->setUserInteractionEnabled(true);
        if (v->cardState() != kVNHCardViewStateHandheld) v->setCardState(kVNHCardViewStateHandheld);
    }
    if (interactionController_) interactionController_->setCurrentCardView(nullptr);
    layoutHandCardsActive(true, true, true, nullptr, true, true);
}

void VNHGameViewController::gameFlowController(VNHGameFlowController& controller, const VNHGameMove& move) {
    const bool mine = move.gamePlayer() && move.gamePlayer()->isMe();
    opponentMoveTakenBackToStartWith_.reset();
    if (mine) {
        adjustForAppliedPlayerMove(move);
        const auto state = controller.gameState();
        const VNHCard* drawn = state && !state->playLog().empty() ? state->playLog().back().cardDrawn() : nullptr;
        controller.postGameEvent(VNHEventPlayerEndedTurn, nullptr, drawn);
    } else {
        adjustForAppliedOpponentMove(move);
    }
}

void VNHGameViewController::adjustForAppliedPlayerMove(const VNHGameMove& move) {
    std::optional<VNHGameMove> proposed = std::move(currentProposedMove_);
    currentProposedMove_.reset();
    if (!(proposed && proposed->handcard() == move.handcard() && proposed->isPlayMove() == move.isPlayMove())) {
        // A move of ours that this screen did not build (another device):
        // shown with the same animations.
        currentReceivedPlayerGameMove_ = move;
        if (auto c = currentPlayerCardView_) handleCancelCardView(c);
        auto v = handcardViewForHandcard(move.handcard());
        if (!v) {
            // The board is out of line with the game: rebuilt, and the loop
            // goes on in the next pass.
            adjustToGameStateAnimated(false);
            std::weak_ptr<VNHGameFlowController> weak = gameFlowController_;
            platform::RunLoop::main().post([weak] {
                if (auto c = weak.lock()) c->continueGame();
            });
            setMyPlayerEmoticon(move.emoticonType(), false);
            return;
        }
        removeCardViewFromHandCards(v);
        view()->addSubview(v);
        currentPlayerCardView_ = v;
        const Point target =
            move.isPlayMove() ? playTargetForCard(move.handcard(), true) : discardTargetForCard(move.handcard());
        std::weak_ptr<VNHGameViewController> weak = self();
        const VNHCard* card = move.handcard();
        const bool laid = move.isPlayMove();
        animateCardView(v, target, 0.4, [weak, card, laid](bool finished) {
            if (auto self = weak.lock(); self && finished && laid) self->landPlayedCard(card, true, true);
        });
        const bool fromPile = !(move.isDrawCardFromDiscardPile() && move.cardDrawn());
        const Point from = fromPile ? (drawPileView_ ? drawPileView_->center() : Point{0, 0})
                                    : discardTargetForCard(move.cardDrawn());
        animatePlayersDrawFrom(from, move.cardDrawn(), fromPile);
    }
    setMyPlayerEmoticon(move.emoticonType(), false);
}

void VNHGameViewController::animatePlayersDrawFrom(Point from, const VNHCard* card, bool fromDrawPile) {
    const Rect b = view()->bounds();
    VNHTablePlayEffect(fromDrawPile ? "Draw Card From Draw Pile" : "Draw Card From Expedition Stack");
    auto flying = cardViewWithFrame(Rect(Point{0, 0}, VNHCardView::handCardSize()), card);
    flying->setCenter(from);
    flying->setUserInteractionEnabled(false);
    view()->addSubview(flying);
    std::weak_ptr<VNHGameViewController> weak = self();
    // The flying card's layer keeps these completions: they hold the card weakly.
    const auto finish = [weak, weakFlying = std::weak_ptr(flying)](bool finished) {
        if (auto flying = weakFlying.lock()) flying->removeFromSuperview();
        if (auto self = weak.lock()) {
            self->currentReceivedPlayerGameMove_.reset();
            self->finishShownMove(finished);
        }
    };
    // To the middle of the table (0.4 s), into the hand with the hand still
    // open (0.4 s), then the hand closes for the opponent's turn (0.4 s).
    animateCardView(flying, Point{b.midX(), b.midY()}, 0.4, [weak, weakFlying = std::weak_ptr(flying), finish](bool finished) {
        auto self = weak.lock();
        auto flying = weakFlying.lock();
        if (!self || !flying || !finished) return finish(false);
        const Rect bounds = self->view()->bounds();
        View::animateWithDuration(
            0.4, 0, ViewAnimationOption::BeginFromCurrentState,
            [weak, flying, bounds] {
                flying->setCenter(Point{bounds.midX(), bounds.maxY() - VNHCardView::handCardSize().height / 2});
                if (auto self = weak.lock()) self->layoutHandCardsActive(true, false, false, nullptr, false, true);
            },
            [weak, finish](bool) {
                View::animateWithDuration(
                    0.4, 0, ViewAnimationOption::BeginFromCurrentState,
                    [weak] {
                        if (auto self = weak.lock()) self->layoutHandCardsActive(false, false, false, nullptr, false, true);
                    },
                    [finish](bool) { finish(true); });
            });
    });
}

void VNHGameViewController::adjustForAppliedOpponentMove(const VNHGameMove& move) {
    isInOpponentMoveAnimation_ = true;
    mostRecentOpponentGameMove_ = move;
    const VNHCard* card = move.handcard();
    auto v = cardViewWithFrame(VNHCardView::opponentCardFrame(), card);
    v->setCardState(kVNHCardViewStateInteractionDisabled);
    v->setUserInteractionEnabled(false);
    if (currentOpponentCardView_) currentOpponentCardView_->removeFromSuperview();
    currentOpponentCardView_ = v;
    view()->insertSubviewBelow(v, handCardZOrderView_.get());
    const Rect b = view()->bounds();
    const auto state = gameState();
    const std::string uuid = state ? state->UUID() : std::string();
    const uint16_t rematch = state ? state->rematchID() : 0;
    std::weak_ptr<VNHGameViewController> weak = std::static_pointer_cast<VNHGameViewController>(shared_from_this());
    removeLastDiscardedHighlightFromDiscardPilesAnimated(true);
    cleanUpLastDrawIndicatorView();
    clearAllIndicatorLights();
    // The card's own layer keeps these completions: they hold the card weakly.
    animateCardView(v, Point{b.midX(), b.midY()}, 0.4, [weak, weakCard = std::weak_ptr(v), move, uuid, rematch](bool finished) {
        auto self = weak.lock();
        if (!self) return;
        self->resetLastDrawIndicatorView();
        auto v = weakCard.lock();
        if (!v) return;  // let go of by a rebuild: the chain was interrupted
        const auto now = self->gameState();
        // A rebuild meanwhile has let go of the card: the chain was interrupted.
        if (!finished || self->currentOpponentCardView_ != v || !now || now->UUID() != uuid ||
            now->rematchID() != rematch) {
            v->removeFromSuperview();
            return;
        }
        const Point target = move.isPlayMove() ? self->playTargetForCard(move.handcard(), false)
                                               : self->discardTargetForCard(move.handcard());
        VNHTablePlayEffect(move.isPlayMove() ? "Play Card" : "Discard Card");
        self->animateCardView(v, target, 0.4, [weak, weakCard, move](bool finished) {
            auto self = weak.lock();
            if (!self) return;
            auto v = weakCard.lock();
            if (!v) return self->finishShownMove(false);
            if (!finished || self->currentOpponentCardView_ != v) {
                v->removeFromSuperview();
                return self->finishShownMove(false);
            }
            if (!move.isPlayMove()) return self->animateDrawPartOfOpponentMove(move, v);
            // A laid card slides on down into the opponent's slot while his
            // track takes it; then the lane of its colour lights.
            self->landPlayedCard(move.handcard(), false, true);
            View::animateWithDuration(
                0.4, 0, ViewAnimationOption::BeginFromCurrentState,
                [v] { v->setTransform(v->transform().translated(0, 144)); },
                [weak, weakCard, move](bool finished) {
                    auto self = weak.lock();
                    if (!self) return;
                    auto v = weakCard.lock();
                    if (!v) return self->finishShownMove(false);
                    if (!finished || self->currentOpponentCardView_ != v) {
                        v->removeFromSuperview();
                        return self->finishShownMove(false);
                    }
                    self->showIndicatorLightForExpeditionType(move.handcard()->expeditionType());
                    self->animateDrawPartOfOpponentMove(move, v);
                });
        });
    });
    // The emoticon travels with the move; a tutorial keeps its own badge when
    // the move carries none.
    if (!(state && state->tutorialType() != 0 && move.emoticonType() == 0)) setOpponentEmoticon(move.emoticonType(), false);
    updateAccessibilityLabelForPlayerInfoButton();
}

void VNHGameViewController::animateDrawPartOfOpponentMove(const VNHGameMove& move, const VNHCardViewRef& placed) {
    // The drawn card goes to the last-draw indicator (0.6 s) and fades into it
    // (0.2 s): face up from a discard pile, face down from the draw pile.
    const bool fromPile = !(move.isDrawCardFromDiscardPile() && move.cardDrawn());
    const Point from = fromPile ? (drawPileView_ ? drawPileView_->center() : Point{0, 0})
                                : discardTargetForCard(move.cardDrawn());
    VNHTablePlayEffect(fromPile ? "Draw Card From Draw Pile" : "Draw Card From Expedition Stack");
    auto drawn = cardViewWithFrame(Rect(Point{0, 0}, VNHCardView::handCardSize()), fromPile ? nullptr : move.cardDrawn());
    drawn->setCenter(from);
    drawn->setUserInteractionEnabled(false);
    insertBelowPile(drawn);
    std::weak_ptr<VNHGameViewController> weak = self();
    // Both cards' layers keep these completions: they hold the cards weakly.
    std::weak_ptr<VNHCardView> weakPlaced = placed, weakDrawn = drawn;
    const auto end = [weak, weakPlaced, weakDrawn](bool finished) {
        auto placed = weakPlaced.lock();
        if (auto drawn = weakDrawn.lock()) drawn->removeFromSuperview();
        if (placed) placed->removeFromSuperview();
        auto self = weak.lock();
        if (!self) return;
        const bool interrupted = !placed || self->currentOpponentCardView_ != placed;
        if (!interrupted) self->currentOpponentCardView_.reset();
        self->finishShownMove(finished && !interrupted);
        if (finished && !interrupted) self->indicateLastOpponentMoveAnimated(true);
    };
    // The pile's count changes while the card leaves it, not before.
    const auto state = gameState();
    const size_t remaining = state ? state->drawPile().size() : 0;
    View::animateWithDuration(
        0.6, 0, ViewAnimationOption::BeginFromCurrentState,
        [weak, drawn, fromPile, remaining] {
            auto self = weak.lock();
            if (!self) return;
            self->adjustCardViewForAnimationToLastCardIndicator(*drawn);
            if (fromPile && self->drawPileView_)
                self->drawPileView_->setRemainingCardsText(platform::format("%lu", (unsigned long)remaining));
        },
        [weak, weakDrawn, end](bool finished) {
            auto self = weak.lock();
            auto drawn = weakDrawn.lock();
            if (!self || !drawn || !finished) return end(false);
            // The card fades into the small card, which shows what it was.
            if (auto mini = self->opponentLastDrawIndicatorView(); mini && mini->superview())
                mini->superview()->insertSubviewAbove(drawn, mini.get());
            self->showLastDrawIndicatorViewWithCard(drawn->card());
            View::animateWithDuration(0.2, [drawn] { drawn->setAlpha(0); }, end);
        });
}

void VNHGameViewController::finishShownMove(bool finished) {
    isInOpponentMoveAnimation_ = false;
    mostRecentOpponentGameMove_.reset();
    currentPlayerCardView_.reset();
    if (!finished) return;
    // The board is drawn afresh from the game: it now holds the move.
    rebuildingAfterShownMove_ = true;
    adjustToGameStateAnimated(false);
    rebuildingAfterShownMove_ = false;
    if (gameFlowController_) gameFlowController_->continueGame();
}

void VNHGameViewController::gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) {
    hideEmoticonSelectionButtonAnimated(true);
    const auto state = controller.gameState();
    if (!state) return;
    const auto me = state->myGamePlayer();
    if (state->rematchState() == 3 || (me && me->hasSeenResults())) return;
    std::shared_ptr<VNHGameResult> result;
    if (auto manager = VNHGameManager::gameManager()) result = manager->gameResultForUUID(state->UUID(), state->rematchID());
    if (const char* sound = endOfRoundSound(result.get(), state->tutorialType()))
        VNHTablePlayEffect(sound);
    activateGameEndOverlay(true);
    showEndScore();
}

void VNHGameViewController::gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) {
    if (&controller != gameFlowController_.get()) {
        platform::logf("%s got a start of a new round from a not-mine gameflowcontroller",
                       "-[VNHGameViewController gameFlowControllerDidStartNewRound:]");
        return;
    }
    adjustToGameStateAnimated(true);
    controller.postGameEvent(VNHEventGameStarted);
    const auto state = controller.gameState();
    if (state && state->tutorialType() != 0 && tutorialController_ &&
        !tutorialController_->didShowHintForKey("kVNHHintIntroductionBasic")) {
        // A tutorial round begins once its introduction has been shown.
        auto& center = platform::NotificationCenter::defaultCenter();
        center.removeObserver(this, VNHTutorialHintDidShowBasicIntroductionNotificationName);
        std::weak_ptr<VNHGameViewController> weak = self();
        center.addObserver(this, VNHTutorialHintDidShowBasicIntroductionNotificationName, nullptr,
                           [weak](const platform::Notification&) {
                               if (auto s = weak.lock()) s->didShowBasicIntroduction();
                           });
        if (state->tutorialType() == 2) {
            const auto languages = platform::Bundle::main().preferredLocalizations();
            const double delay = !languages.empty() && languages.front() == "de" ? 4.0 : 2.7;
            const uint64_t generation = startGeneration_;
            platform::RunLoop::main().postAfter(delay, [weak, generation] {
                if (auto s = weak.lock(); s && s->startGeneration_ == generation) s->animateLaneHighlights();
            });
        }
        return;
    }
    // The loop has announced the round and waits for us to go on.
    controller.continueGame();
}

void VNHGameViewController::didShowBasicIntroduction() {
    platform::NotificationCenter::defaultCenter().removeObserver(this, VNHTutorialHintDidShowBasicIntroductionNotificationName);
    if (gameFlowController_) gameFlowController_->continueGame();
}

void VNHGameViewController::animateLaneHighlights() {
    // Seven steps of 0.3 s, each after the last: lanes 0 to 4 in turn, all
    // dark, all lit; then all go out over 0.8 s.
    std::weak_ptr<VNHGameViewController> weak = self();
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [weak, step](int i) {
        auto self = weak.lock();
        if (!self) return;
        if (i == 7) {
            View::animateWithDuration(0.8, [weak] {
                if (auto s = weak.lock()) s->clearAllIndicatorLights();
            });
            *step = nullptr;  // ends the chain's hold on itself
            return;
        }
        View::animateWithDuration(
            0.3,
            [weak, i] {
                auto s = weak.lock();
                if (!s) return;
                if (i < 5)
                    s->showIndicatorLightForExpeditionType(uint8_t(i));
                else if (i == 5)
                    s->clearAllIndicatorLights();
                else
                    for (const auto& light : s->laneLights()) light->setAlpha(1.0);
            },
            [step, i](bool) {
                if (*step) (*step)(i + 1);
            });
    };
    (*step)(0);
}

void VNHGameViewController::gameFlowControllerOpponentLeftGame(VNHGameFlowController& controller) {
    adjustToGameStateAnimated(false);
    // The player learns it on the opponent's information, which then offers
    // only the way out.
    showOpponentInfo();
    if (collaborators().opponentLeftGame) collaborators().opponentLeftGame(*this);
    controller.leaveGame();
}
