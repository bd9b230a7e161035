// A participant of the turn loop: the game screen, the headless controller of a
// game between computer players, or a computer behaviour. The flow controller
// holds its local participant weakly and calls it on the main thread; a
// computer behaviour is only ever asked for moves (operation 1).
#pragma once

class VNHGameFlowController;
class VNHGameMove;

class VNHGameFlowControllerParticipant {
public:
    virtual ~VNHGameFlowControllerParticipant() = default;

    // 1. The seat to move is the receiver's: produce a move and hand it to
    //    VNHGameFlowController::applyGameMove (on the main thread).
    virtual void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) = 0;
    // 2. A move of either seat was applied; the move carries the values the
    //    rules filled in (scores, drawn card, pile size).
    virtual void gameFlowController(VNHGameFlowController& controller, const VNHGameMove& didApplyGameMove) = 0;
    // 3. The game is over (draw pile empty) or closed.
    virtual void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) = 0;
    // 4. A round starts (a new game or a rematch): show the dealt position, then
    //    call continueGame().
    virtual void gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) = 0;
    // 5. The online opponent left the match.
    virtual void gameFlowControllerOpponentLeftGame(VNHGameFlowController& controller) = 0;
};
