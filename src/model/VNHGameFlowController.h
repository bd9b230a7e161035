// The turn loop of one game. It owns the game state, knows one local
// participant (the game screen, or the headless controller of a game between
// computer players) and at every step decides who has to act: the local
// participant, the computer behaviour of the seat to move, or nobody while the
// online opponent's turn is awaited by polling the match. Moves come back to
// applyGameMove(), are completed, applied and reported to the local
// participant, which calls continueGame() again when it has shown them.
//
// Create it with std::make_shared (it hands weak references of itself to
// timers). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameMove.h"
#include "model/VNHGameState.h"
#include "platform/base/NotificationCenter.h"

class VNHGameMatch;

// Game events: the game screen posts them with the flow controller as object
// (postGameEvent); the tutorial observes them. User-info keys below.
inline constexpr const char* VNHEventGameStarted = "VNHEventGameStarted";
inline constexpr const char* VNHEventPlayerMustPlay = "VNHEventPlayerMustPlay";
inline constexpr const char* VNHEventPlayerSelectedCard = "VNHEventPlayerSelectedCard";
inline constexpr const char* VNHEventPlayerStartedDraggingCard = "VNHEventPlayerStartedDraggingCard";
inline constexpr const char* VNHEventPlayerTriedToPlayCard = "VNHEventPlayerTriedToPlayCard";
inline constexpr const char* VNHEventPlayerMustDrawAfterPlay = "VNHEventPlayerMustDrawAfterPlay";
inline constexpr const char* VNHEventPlayerMustDrawAfterDiscard = "VNHEventPlayerMustDrawAfterDiscard";
inline constexpr const char* VNHEventPlayerEndedTurn = "VNHEventPlayerEndedTurn";
inline constexpr const char* VNHEventGameEnded = "VNHEventGameEnded";
inline constexpr const char* VNHGameFlowControllerPlayerCanceledCardNotification =
    "VNHGameFlowControllerPlayerCanceledCardNotification";
// The game (Value::object of the VNHGameState) and cards (Value::pointer of a VNHCard).
inline constexpr const char* VNHEventUserInfoGameStateKey = "gameState";
inline constexpr const char* VNHEventUserInfoPlayedCardKey = "playedCard";
inline constexpr const char* VNHEventUserInfoDrawnCardKey = "drawnCard";

// Posted (with the VNHGameState as object) when reconciliation with a match
// made a game state another game: the next game of the series, or the
// match's game replacing this device's copy. A turn loop carrying the state
// lays the new game out.
inline constexpr const char* VNHGameStateDidBecomeAnotherGameNotification = "VNHGameStateDidBecomeAnotherGameNotification";

class VNHGameFlowController : public std::enable_shared_from_this<VNHGameFlowController> {
public:
    // needsStarting YES. Turn events (VNHGKHandleTurnEventForMatchNotification)
    // are observed from the moment the controller has a game until it is
    // destroyed; the observation holds the controller for the length of each
    // handler, so a screen letting go meanwhile never destroys it under one.
    VNHGameFlowController();
    ~VNHGameFlowController();
    VNHGameFlowController(const VNHGameFlowController&) = delete;
    VNHGameFlowController& operator=(const VNHGameFlowController&) = delete;

    // Set once, before the first continueGame().
    const std::shared_ptr<VNHGameState>& gameState() const { return gameState_; }
    void setGameState(std::shared_ptr<VNHGameState> gameState);
    // Held weakly.
    std::shared_ptr<VNHGameFlowControllerParticipant> localParticipant() const { return localParticipant_.lock(); }
    void setLocalParticipant(const std::shared_ptr<VNHGameFlowControllerParticipant>& participant) {
        localParticipant_ = participant;
    }
    bool isPolling() const { return isPolling_; }
    bool stopPolling() const { return stopPolling_; }
    bool needsStarting() const { return needsStarting_; }

    // One step of the turn loop (`continue:`): announce a new round, ask the
    // seat to move for its move, poll for the online opponent, or report the
    // end of the round.
    void continueGame();
    // Completes the move (the drawn card from the draw pile), applies it and
    // reports it to the local participant. A refused move is logged with the
    // game's log and not reported; the loop then waits for continueGame().
    void applyGameMove(VNHGameMove move);
    // Starts polling the match (every 3.0 s, 4.0 s after a failed load) unless
    // push events are known to work; a request while a loop runs keeps it
    // running. NO stops the loop at its next step.
    void pollMatch(bool shouldPoll);
    // Takes over what the match says: one new move is applied in the next
    // run-loop pass, a rematch begun elsewhere starts a new round, and the
    // rematch state and the opponent's rematch wish are taken over. True when
    // it found something to act on.
    bool handleTurnsInMatch(const std::shared_ptr<VNHGameMatch>& match);
    // A turn event: for this game's match with nothing new, an opponent who quit
    // is reported to the local participant. At the game's end, an opponent who
    // answered the rematch question with no (or left) makes the game's rematch
    // state "opponent left", and the participant hears of it once.
    void handlePossibleTurnNotification(const platform::Notification& notification);
    void handlePossibleTurnForMatch(const std::shared_ptr<VNHGameMatch>& match);
    // Notes the local player's wish for a rematch; when that starts the next
    // round, the participant hears of it in a later main-queue step.
    bool indicateRematchWanted();
    // Turns the game into its rematch and starts it.
    void transitionToLocalRematch();
    // Leaves and removes the match; the game is closed.
    void leaveGame();

    // Posts a game event with this controller as object and the user info the
    // event carries: "gameState" for the events of the local player's turn,
    // "playedCard" for tried/must-draw events, "drawnCard" for the end of a
    // turn when the drawn card is known. Cards an event does not carry are
    // ignored.
    void postGameEvent(const std::string& name, const VNHCard* playedCard = nullptr,
                       const VNHCard* drawnCard = nullptr) const;

private:
    // The game the participant was last told of: the next game of the series,
    // a new deal or a replaced copy is another one.
    struct ShownGame {
        uint16_t rematchID;
        uint32_t seed;
        uint32_t replacements;
        bool operator==(const ShownGame&) const = default;
    };
    static ShownGame shownGameOf(const VNHGameState& game) {
        return {game.rematchID(), game.mersenneSeed(), game.replacementCount()};
    }
    // Tells the participant that its game is another one now.
    void announceNewRound();
    void announceNewRoundIfAnotherGame();

    void observeTurnEvents();
    void pollLoop();
    void scheduleAfterDelay(const std::string& selector, double delay, std::function<void(VNHGameFlowController&)> call);

    bool isPolling_ = false;
    bool stopPolling_ = false;
    bool needsStarting_ = true;
    // The number of the match's move that waits for its pass to be applied.
    std::optional<int64_t> scheduledMoveNumber_;
    bool observesTurnEvents_ = false;
    std::optional<ShownGame> shownGame_;
    std::shared_ptr<VNHGameState> gameState_;
    std::weak_ptr<VNHGameFlowControllerParticipant> localParticipant_;
};
