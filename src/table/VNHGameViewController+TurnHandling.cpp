// The screen's answers to the turn loop, until the move input and the move
// animations take them over: every applied move is shown by rebuilding the
// board (no animation), and the loop goes on in the next pass of the run
// loop. The local player's own move arrives through the move input.
#include "platform/base/RunLoop.h"
#include "table/VNHGameViewController.h"

void VNHGameViewController::startGameFlow() {
    if (gameFlowController_ && gameFlowController_->needsStarting()) gameFlowController_->continueGame();
}

void VNHGameViewController::updateNextTableValues() {
    auto next = nextTableView();
    if (!next) return;
    const auto& pick = collaborators().nextTablePlayer;
    next->setPlayer(pick ? pick(*this) : nullptr, true);
}

void VNHGameViewController::gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) {
    controller.postGameEvent(VNHEventPlayerMustPlay);
    layoutHandCardsActive(true, true, true, nullptr, true, true);
}

void VNHGameViewController::gameFlowController(VNHGameFlowController& controller, const VNHGameMove& move) {
    // A local move shows its hand card; a board that has lost that card's
    // view is out of line with the game, and the rebuild below mends it.
    const bool mine = move.gamePlayer() && move.gamePlayer()->isMe();
    if (mine && move.handcard()) (void)handcardViewForHandcard(move.handcard());
    opponentMoveTakenBackToStartWith_.reset();
    if (mine) controller.postGameEvent(VNHEventPlayerEndedTurn, nullptr, move.cardDrawn());
    adjustToGameStateAnimated(false);
    std::weak_ptr<VNHGameFlowController> weak = controller.shared_from_this();
    platform::RunLoop::main().post([weak] {
        if (auto c = weak.lock()) c->continueGame();
    });
}

void VNHGameViewController::gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) {
    adjustToGameStateAnimated(false);
}

void VNHGameViewController::gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) {
    adjustToGameStateAnimated(true);
    controller.postGameEvent(VNHEventGameStarted);
    controller.continueGame();
}

void VNHGameViewController::gameFlowControllerOpponentLeftGame(VNHGameFlowController&) {
    adjustToGameStateAnimated(false);
}
