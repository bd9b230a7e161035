// The screen's answers to the turn loop. The loop goes on only when the
// screen has shown a move: every applied move is animated, and the end of
// its animation chain calls continueGame(). An interrupted chain (the board
// rebuilt, another game shown) does not.
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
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
    } else if (asksAboutInvitation_) {
        // The inviter moved while the invited player is asked whether he
        // plays: the board keeps it back, and the answer's game start shows it.
        opponentMoveTakenBackToStartWith_ = move;
    } else {
        // The opponent's last move ends the round: the information sheet goes
        // first, so the move is seen; the result comes when the round ends.
        const auto state = controller.gameState();
        if (state && state->drawPile().empty())
            if (auto endView = currentEndView()) {
                setCurrentGameEndAndInformationView(nullptr);
                endView->dismissAnimated(true, [] {});
            }
        adjustForAppliedOpponentMove(move);
    }
}

void VNHGameViewController::adjustForAppliedPlayerMove(const VNHGameMove& move) {
    std::optional<VNHGameMove> proposed = std::move(currentProposedMove_);
    currentProposedMove_.reset();
    if (!(proposed && proposed->handcard() == move.handcard() && proposed->isPlayMove() == move.isPlayMove())) {
        // A move of ours that this screen did not build (another device):
        // shown with the same animations, its draw after them.
        currentReceivedPlayerGameMove_ = move;
        if (auto c = currentPlayerCardView_) handleCancelCardView(c);
        auto v = handcardViewForHandcard(move.handcard());
        if (!v) {
            // The board is out of line with the game: rebuilt, and the loop
            // goes on in the next pass.
            currentReceivedPlayerGameMove_.reset();
            adjustToGameStateAnimated(false);
            std::weak_ptr<VNHGameFlowController> weak = gameFlowController_;
            platform::RunLoop::main().post([weak] {
                if (auto c = weak.lock()) c->continueGame();
            });
            setMyPlayerEmoticon(move.emoticonType(), false);
            return;
        }
        removeCardViewFromHandCards(v);
        if (move.isPlayMove())
            animatePlayersPlayOfCardView(v);
        else
            animatePlayersDiscardOfCardView(v);
    }
    setMyPlayerEmoticon(move.emoticonType(), false);
}

void VNHGameViewController::adjustForAppliedOpponentMove(const VNHGameMove& move) {
    isInOpponentMoveAnimation_ = true;
    mostRecentOpponentGameMove_ = move;
    auto v = cardViewWithFrame(VNHCardView::opponentCardFrame(), move.handcard());
    v->setCardState(kVNHCardViewStateInteractionDisabled);
    v->setUserInteractionEnabled(false);
    if (currentOpponentCardView_) currentOpponentCardView_->removeFromSuperview();
    currentOpponentCardView_ = v;
    view()->insertSubviewBelow(v, handCardZOrderView_.get());
    const Rect b = view()->bounds();
    const auto state = gameState();
    const std::string uuid = state ? state->UUID() : std::string();
    const uint16_t rematch = state ? state->rematchID() : 0;
    std::weak_ptr<VNHGameViewController> weak = self();
    std::weak_ptr<VNHCardView> weakV = v;
    // The last move's marks go while the card flies; only the card's flight
    // decides whether the chain goes on.
    View::animateWithDuration(0.4, [weak] {
        if (auto self = weak.lock()) {
            self->removeLastDiscardedHighlightFromDiscardPilesAnimated(true);
            self->cleanUpLastDrawIndicatorView();
            self->clearAllIndicatorLights();
        }
    });
    View::animateWithDuration(
        0.4, [v, b] { v->setCenter(Point{b.midX(), b.midY()}); },
        [weak, weakV, move, uuid, rematch](bool finished) {
            auto self = weak.lock();
            auto v = weakV.lock();
            if (!self || !v) return;
            self->resetLastDrawIndicatorView();
            const auto now = self->gameState();
            if (!finished || !now || now->UUID() != uuid || now->rematchID() != rematch) {
                v->removeFromSuperview();
                return;
            }
            if (move.isPlayMove())
                self->animateOpponentsPlayOfCardView(v, move);
            else
                self->animateOpponentsDiscardOfCardView(v, move);
        });
    // The emoticon travels with the move; a tutorial keeps its own badge when
    // the move carries none.
    if (!(state && state->tutorialType() != 0 && move.emoticonType() == 0)) setOpponentEmoticon(move.emoticonType(), false);
    updateAccessibilityLabelForPlayerInfoButton();
    if (auto info = o_infoButton.lock()) postLayoutDidChangeWithNextAccessiblityElement(AccessibilityItem(info));
}

void VNHGameViewController::gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) {
    // The opponent's last move came while the player's own move was still
    // being shown, whose end told the loop to go on: the round's end waits
    // until that last move has been seen; its end reports it again.
    if (isInOpponentMoveAnimation_) return;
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
    // A sheet still over the table (the result of the round before) goes:
    // the new deal is to be seen.
    if (auto endView = currentEndView()) endView->showBoardAction();
    roundWaitsForStart_ = true;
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
    // The loop has announced the round and waits for the game start.
    startGameFlow();
}

void VNHGameViewController::didShowBasicIntroduction() {
    platform::NotificationCenter::defaultCenter().removeObserver(this, VNHTutorialHintDidShowBasicIntroductionNotificationName);
    startGameFlow();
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
    // The player learns it on the opponent's information (or the sheet
    // already shown), which then offers only the way out; the table stays
    // as it is beneath it.
    if (!currentEndView()) showOpponentInfo();
    if (auto endView = currentEndView()) endView->opponentLeftGame();
    // At the game's end the opponent's no leaves the game waiting for this
    // player's OK, which closes it; until then the lists say he left.
    const auto state = controller.gameState();
    if (state && state->roundFinished() && state->rematchState() == RematchStateOpponentLeft) {
        VNHGameState_storeIntoPersistentGame(*state);
        return;
    }
    controller.leaveGame();
}
