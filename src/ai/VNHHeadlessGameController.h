// A whole game between two computer players without a screen: it deals a
// game, seats the two records, drives its own flow controller as that
// controller's local participant and reports the end through a completion
// block. On request it prints the finished game and checks that the game
// survives a round trip through its match record.
//
// The flow controller holds this controller only weakly: whoever starts a
// game keeps the headless controller until its completion block has run.
// The game is not stored anywhere. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/VNHGameFlowController.h"
#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHPlayerRecord.h"

class VNHHeadlessGameController : public VNHGameFlowControllerParticipant,
                                  public std::enable_shared_from_this<VNHHeadlessGameController> {
public:
    using CompletionBlock = std::function<void(VNHHeadlessGameController& controller)>;

    // Both records must carry a behaviour. The first sits at seat 0 (the
    // "own" seat, marked not local), the second at seat 1.
    // A game dealt from a fresh seed of random().
    static std::shared_ptr<VNHHeadlessGameController> headlessGameControllerForPlayer(
        std::shared_ptr<VNHPlayerRecord> player, std::shared_ptr<VNHPlayerRecord> againstPlayer);
    // A game dealt from the given seed.
    static std::shared_ptr<VNHHeadlessGameController> headlessGameControllerForPlayer(
        std::shared_ptr<VNHPlayerRecord> player, std::shared_ptr<VNHPlayerRecord> againstPlayer, uint32_t seed);

    // Starts the game.
    void playGame();

    bool shouldPrintGameLog() const { return shouldPrintGameLog_; }
    void setShouldPrintGameLog(bool value) { shouldPrintGameLog_ = value; }
    const std::shared_ptr<VNHGameFlowController>& gameFlowController() const { return gameFlowController_; }
    void setGameFlowController(std::shared_ptr<VNHGameFlowController> controller) {
        gameFlowController_ = std::move(controller);
    }
    // Called once, when the game has ended.
    const CompletionBlock& didFinishGameCompletionBlock() const { return didFinishGameCompletionBlock_; }
    void setDidFinishGameCompletionBlock(CompletionBlock block) { didFinishGameCompletionBlock_ = std::move(block); }

    // Two behaviours that keep taking each other's discards hardly ever draw
    // from the draw pile (two always-discarding rule behaviours can play for
    // thousands of moves). With a limit above 0 the game is closed once its
    // play log holds that many moves; it then ends like a closed game, with
    // cards left in the draw pile. 0, the default, plays to the end.
    size_t moveLimit() const { return moveLimit_; }
    void setMoveLimit(size_t limit) { moveLimit_ = limit; }

    // Whether the last round-trip check found the same game; nothing before a check ran.
    std::optional<bool> roundTripWasSame() const { return roundTripWasSame_; }

    // The round trip: the game's log, and the log of the game read back from
    // its match record ("(null)" when it cannot be read back).
    struct RoundTrip {
        std::string originalDescription;
        std::string loadedDescription;
        bool same = false;
    };
    static RoundTrip roundTrip(const VNHGameState& gameState);

    // --- VNHGameFlowControllerParticipant ---
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& /*controller*/) override {}
    void gameFlowController(VNHGameFlowController& controller, const VNHGameMove& didApplyGameMove) override;
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) override;
    void gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) override;
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController& /*controller*/) override {}

private:
    static std::shared_ptr<VNHHeadlessGameController> make(std::shared_ptr<VNHPlayerRecord> player,
                                                           std::shared_ptr<VNHPlayerRecord> againstPlayer,
                                                           std::optional<uint32_t> seed);

    bool shouldPrintGameLog_ = false;
    std::shared_ptr<VNHGameFlowController> gameFlowController_;
    CompletionBlock didFinishGameCompletionBlock_;
    std::optional<bool> roundTripWasSame_;
    size_t moveLimit_ = 0;
};
