#include "model/VNHGameFlowController.h"

#include "model/VNHGameMatch.h"
#include "model/VNHGameServices.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace {

const char* const kContinue = "-[VNHGameFlowController continue:]";
const char* const kApplyGameMove = "-[VNHGameFlowController applyGameMove:]";

constexpr double kPollInterval = 3.0;
constexpr double kPollRetryAfterError = 4.0;

}  // namespace

VNHGameFlowController::VNHGameFlowController() = default;

VNHGameFlowController::~VNHGameFlowController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
}

void VNHGameFlowController::setGameState(std::shared_ptr<VNHGameState> gameState) {
    gameState_ = std::move(gameState);
    observeTurnEvents();
}

// Registered here rather than in the constructor, where the controller cannot
// yet name its owner: without a game a turn event has nothing to act on anyway.
// The centre may post on any thread; tying the observation to the controller's
// owner keeps it alive through the handler even when the last other reference
// goes meanwhile, and ends the observation once it is gone.
void VNHGameFlowController::observeTurnEvents() {
    if (observesTurnEvents_) return;
    observesTurnEvents_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<VNHGameFlowController> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        // Not owned by a shared_ptr: the destructor's removal is all there is.
        center.addObserver(this, VNHGKHandleTurnEventForMatchNotification, nullptr,
                           [this](const platform::Notification& notification) { handlePossibleTurnNotification(notification); });
        return;
    }
    center.addObserver(std::weak_ptr<const void>(weakSelf), VNHGKHandleTurnEventForMatchNotification, nullptr,
                       [weakSelf](const platform::Notification& notification) {
                           if (auto self = weakSelf.lock()) self->handlePossibleTurnNotification(notification);
                       });
    center.addObserver(std::weak_ptr<const void>(weakSelf), VNHGameStateDidBecomeAnotherGameNotification, nullptr,
                       [weakSelf](const platform::Notification& notification) {
                           auto self = weakSelf.lock();
                           if (!self || !self->gameState_ || !notification.object) return;
                           if (notification.object == self->gameState_.get()) {
                               // After the reconciliation that posted it has returned.
                               self->scheduleAfterDelay("announceNewRound", 0, [](VNHGameFlowController& c) {
                                   c.announceNewRoundIfAnotherGame();
                               });
                               return;
                           }
                           // Another state of this game (one the game manager
                           // read from the store) became another game: this
                           // loop's state follows the match once the turn that
                           // did it is in; the service answers in order.
                           const auto* other = static_cast<const VNHGameState*>(notification.object);
                           auto match = self->gameState_->match();
                           if (!match || other->UUID() != self->gameState_->UUID()) return;
                           match->loadMatchData([weakSelf, match](const std::optional<platform::Error>& error) {
                               auto self = weakSelf.lock();
                               if (self && !error) self->handleTurnsInMatch(match);
                           });
                       });
}

void VNHGameFlowController::scheduleAfterDelay(const std::string& selector, double delay,
                                               std::function<void(VNHGameFlowController&)> call) {
    std::weak_ptr<VNHGameFlowController> weakSelf = weak_from_this();
    platform::RunLoop::main().performAfterDelay(this, selector, platform::Value(), delay, [weakSelf, call]() {
        if (auto self = weakSelf.lock()) call(*self);
    });
}

void VNHGameFlowController::continueGame() {
    if (!gameState_) return;
    // A participant may let go of the controller while it is being told.
    auto keepAlive = weak_from_this().lock();
    VNHGameState& game = *gameState_;
    auto participant = localParticipant();

    if (game.playLog().empty() && needsStarting_ && game.rematchState() != RematchStateClosed) {
        needsStarting_ = false;
        announceNewRound();
        return;
    }
    needsStarting_ = false;
    if (!shownGame_) shownGame_ = shownGameOf(game);

    if (!game.roundFinished() && game.rematchState() != RematchStateClosed) {
        const auto& current = game.currentPlayer();
        if (!current) return;
        if (game.isOnlineGame()) {
            const auto& match = game.match();
            if (match && match->matchState() == MatchStateOnePlayerLeft) {
                if (participant) participant->gameFlowControllerOpponentLeftGame(*this);
                return;
            }
            // The match may still have it this player's turn while the game
            // has it the opponent's: his move (or the deal) is on its way, or
            // waits to be sent again when the service is back. Only a seat of
            // this device that names another player than the match is amiss.
            if (match && match->isLocalPlayerCurrentParticipant() && current->isLocal() &&
                current->playerID() != match->currentParticipantPlayerID()) {
                platform::logf("%s the match has it %@'s turn, but this device's seat is %@'s", kContinue,
                               match->currentParticipantPlayerID(), current->playerID());
            }
            // A match that holds no game yet waits for the deal of the player
            // whose turn it is there: when that is another player, a move on
            // this device's own deal would be refused, and the deal it waits
            // for may be another.
            const bool waitsForAnothersDeal = match && match->matchData().empty() &&
                                              !match->isLocalPlayerCurrentParticipant() &&
                                              !match->currentParticipantPlayerID().empty();
            if (current->isLocal() && !waitsForAnothersDeal) {
                if (participant) participant->gameFlowControllerIsWaitingForPlayerMove(*this);
                pollMatch(game.rematchState() == RematchStateDecision);
            } else {
                pollMatch(true);
            }
            return;
        }
        if (current->isLocal()) {
            if (participant) participant->gameFlowControllerIsWaitingForPlayerMove(*this);
        } else if (auto behaviour = current->computerPlayerBehaviour()) {
            behaviour->gameFlowControllerIsWaitingForPlayerMove(*this);
        }
        return;
    }

    auto me = game.myGamePlayer();
    if (me && (me->isAI() || me->isMe()) && participant) participant->gameFlowControllerGameRoundDidEnd(*this);
}

void VNHGameFlowController::announceNewRoundIfAnotherGame() {
    if (gameState_ && shownGame_ && *shownGame_ != shownGameOf(*gameState_)) announceNewRound();
}

void VNHGameFlowController::announceNewRound() {
    if (gameState_) shownGame_ = shownGameOf(*gameState_);
    if (auto participant = localParticipant()) participant->gameFlowControllerDidStartNewRound(*this);
}

void VNHGameFlowController::applyGameMove(VNHGameMove move) {
    if (!gameState_) return;
    auto keepAlive = weak_from_this().lock();
    VNHGameState& game = *gameState_;
    const auto& seat = move.gamePlayer();
    // A move made on this device should not know the hidden card.
    if (seat && (seat->isMe() || seat->isAI()) && !move.isDrawCardFromDiscardPile() && move.cardDrawn()) {
        platform::logf("%s move had knowledge of card drawn %@", kApplyGameMove, move.cardDrawn()->identifier());
    }
    game.addCardDrawnToMoveIfNecessary(move);
    if (!game.applyGameMove(move)) {
        // One line: the rules' own line before it says why.
        platform::logf("%s applyGameMove:%@ refused by the game of seed %x with %lu moves and %lu cards to draw",
                       kApplyGameMove, move.description(), game.mersenneSeed(), (unsigned long)game.playLog().size(),
                       (unsigned long)game.drawPile().size());
        return;
    }
    if (auto participant = localParticipant()) {
        // The play log's copy carries what the rules filled in.
        const VNHGameMove applied = game.playLog().back();
        participant->gameFlowController(*this, applied);
    }
}

void VNHGameFlowController::pollMatch(bool shouldPoll) {
    const bool pushWorking = VNHGameServices::shared().flowServices()->pushNotificationsState() == PushStateWorking;
    if (shouldPoll && !pushWorking) {
        stopPolling_ = false;
        // A loop that already runs goes on; a second one would poll twice as often.
        if (isPolling_) return;
        if (gameState_ && gameState_->match()) {
            isPolling_ = true;
            pollLoop();
        }
        return;
    }
    stopPolling_ = true;
}

void VNHGameFlowController::pollLoop() {
    auto match = gameState_ ? gameState_->match() : nullptr;
    // A closed game waits for nothing, and its match has been left and
    // removed: asking for it again would only be refused.
    const bool closed = gameState_ && gameState_->rematchState() == RematchStateClosed;
    if (stopPolling_ || !localParticipant() || !match || closed) {
        isPolling_ = false;
        return;
    }
    std::weak_ptr<VNHGameFlowController> weakSelf = weak_from_this();
    match->loadMatchData([weakSelf, match](const std::optional<platform::Error>& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (error) {
            self->scheduleAfterDelay("pollLoop", kPollRetryAfterError, [](VNHGameFlowController& c) { c.pollLoop(); });
        } else if (self->handleTurnsInMatch(match)) {
            self->isPolling_ = false;
        } else {
            self->scheduleAfterDelay("pollLoop", kPollInterval, [](VNHGameFlowController& c) { c.pollLoop(); });
        }
    });
}

bool VNHGameFlowController::handleTurnsInMatch(const std::shared_ptr<VNHGameMatch>& match) {
    if (!gameState_ || !match) return false;
    VNHGameState& game = *gameState_;
    // Reconciliation outside this loop made the game another one (started
    // the next game of the series, or took over the match's game): the
    // participant still shows the old one.
    bool announced = false;
    if (shownGame_ && *shownGame_ != shownGameOf(game)) {
        announceNewRound();
        announced = true;
    }
    // Data of an earlier game of the rematch chain.
    if (match->rematchID() < game.rematchID()) return announced;
    if (!game.match()) game.setMatch(match);

    auto services = VNHGameServices::shared().flowServices();
    VNHMatchDifference difference = services->moveDifferenceInMatchData(game, match->matchData());
    const auto& recorded = difference.recordedGameState;
    const uint16_t recordedRematchID = recorded ? recorded->rematchID() : 0;
    const uint8_t recordedRematchState = recorded ? recorded->rematchState() : uint8_t(RematchStateRunning);

    // Another copy of this game under the match's name (dealt from another
    // seed, or with another move somewhere): the match's game wins. The game
    // takes it over, and the participant lays it out anew.
    if (recorded && game.isOtherGameUnderItsName(*recorded)) {
        services->updateWithMatch(game, match);
        announceNewRound();
        return true;
    }

    // A player who took the open seat is named by the match before his
    // first move: the seat shows him from now on.
    services->updateGamePlayersFromMatchIfNecessary(game, match);

    bool foundMove = false;
    if (difference.difference == 1 && !difference.moves.empty()) {
        VNHGameMove move = difference.moves.back();
        // The same news may come twice before its move is applied (a match
        // new to the cache is announced by the cache and by its turn event):
        // the move is applied once.
        if (scheduledMoveNumber_ != move.moveNumber()) {
            scheduledMoveNumber_ = move.moveNumber();
            scheduleAfterDelay("applyGameMove:", 0, [move](VNHGameFlowController& c) {
                c.scheduledMoveNumber_.reset();
                c.applyGameMove(move);
            });
        }
        game.setMatch(match);
        foundMove = true;
    } else if (difference.difference < 0 && recordedRematchID != game.rematchID()) {
        services->updateWithMatch(game, match);
        announceNewRound();
        foundMove = true;
    }

    // An opponent who left stays gone: his record from before (still
    // deciding, when he quit out of turn) does not bring the question back.
    // Nor does a record from before the game was closed here open it again.
    bool tookRematchState = false;
    if (game.rematchState() != recordedRematchState && recordedRematchState != RematchStateClosed &&
        game.rematchState() != RematchStateOpponentLeft && game.rematchState() != RematchStateClosed) {
        game.setRematchState(recordedRematchState);
        tookRematchState = true;
    }
    if (recordedRematchState == RematchStateDecision && recorded) {
        auto opponent = game.opponentGamePlayer();
        auto recordedOpponent = recorded->opponentGamePlayer();
        if (opponent && recordedOpponent) opponent->setWantsRematch(recordedOpponent->wantsRematch());
    }

    const bool found = foundMove || tookRematchState || recordedRematchState == RematchStateDecision;
    if (found) game.setMatch(match);
    return found || announced;
}

void VNHGameFlowController::handlePossibleTurnNotification(const platform::Notification& notification) {
    handlePossibleTurnForMatch(notification.userInfo[VNHGameMatchUserInfoKey].objectAs<VNHGameMatch>());
}

void VNHGameFlowController::handlePossibleTurnForMatch(const std::shared_ptr<VNHGameMatch>& match) {
    if (!match || !gameState_ || match->matchUUID() != gameState_->UUID()) return;
    auto keepAlive = weak_from_this().lock();
    const uint8_t before = gameState_->rematchState();
    const bool found = handleTurnsInMatch(match);
    if (!gameState_) return;
    VNHGameState& game = *gameState_;
    // At the end of the game the opponent's no (he quit the match, or his
    // record says he left) takes the rematch question away; an answer from
    // this side would reach nobody.
    const bool deciding = game.isOnlineGame() && game.roundFinished() && match->rematchID() == game.rematchID() &&
                          before != RematchStateClosed && before != RematchStateOpponentLeft;
    if (deciding && (match->opponentParticipantQuit() || game.rematchState() == RematchStateOpponentLeft)) {
        game.setRematchState(RematchStateOpponentLeft);
        if (auto participant = localParticipant()) participant->gameFlowControllerOpponentLeftGame(*this);
        return;
    }
    if (!found && match->opponentParticipantQuit() && !game.roundFinished()) {
        if (auto participant = localParticipant()) participant->gameFlowControllerOpponentLeftGame(*this);
    }
}

bool VNHGameFlowController::indicateRematchWanted() {
    if (!gameState_) return false;
    const bool startsNextRound = VNHGameServices::shared().flowServices()->didIndicateRematchWantedResultInNextRound(*gameState_);
    if (startsNextRound) {
        scheduleAfterDelay("gameFlowControllerDidStartNewRound:", 0, [](VNHGameFlowController& c) {
            // Unless a turn event got there first.
            if (c.gameState_ && c.shownGame_ != shownGameOf(*c.gameState_)) c.announceNewRound();
        });
    }
    return startsNextRound;
}

void VNHGameFlowController::transitionToLocalRematch() {
    if (!gameState_) return;
    VNHGameServices::shared().flowServices()->transitionToLocalRematch(*gameState_);
    needsStarting_ = true;
    continueGame();
}

void VNHGameFlowController::leaveGame() {
    if (!gameState_) return;
    if (const auto& match = gameState_->match()) match->quitAndRemove();
    gameState_->setRematchState(RematchStateClosed);
}

void VNHGameFlowController::postGameEvent(const std::string& name, const VNHCard* playedCard,
                                          const VNHCard* drawnCard) const {
    struct Carries {
        const char* name;
        bool gameState, playedCard, drawnCard;
    };
    static const Carries table[] = {
        {VNHEventGameStarted, false, false, false},
        {VNHEventPlayerMustPlay, true, false, false},
        {VNHEventPlayerSelectedCard, false, false, false},
        {VNHEventPlayerStartedDraggingCard, false, false, false},
        {VNHEventPlayerTriedToPlayCard, true, true, false},
        {VNHEventPlayerMustDrawAfterPlay, true, true, false},
        {VNHEventPlayerMustDrawAfterDiscard, true, true, false},
        {VNHEventPlayerEndedTurn, true, false, true},
        {VNHEventGameEnded, false, false, false},
        {VNHGameFlowControllerPlayerCanceledCardNotification, false, false, false},
    };
    Carries carries{nullptr, false, false, false};
    for (const auto& entry : table) {
        if (name == entry.name) carries = entry;
    }
    platform::Dictionary userInfo;
    if (carries.gameState && gameState_) userInfo[VNHEventUserInfoGameStateKey] = platform::Value::object(gameState_);
    if (carries.playedCard && playedCard) userInfo[VNHEventUserInfoPlayedCardKey] = platform::Value::pointer(playedCard);
    if (carries.drawnCard && drawnCard) userInfo[VNHEventUserInfoDrawnCardKey] = platform::Value::pointer(drawnCard);
    platform::NotificationCenter::defaultCenter().post(
        name, this, userInfo.empty() ? platform::Value() : platform::Value(std::move(userInfo)));
}
