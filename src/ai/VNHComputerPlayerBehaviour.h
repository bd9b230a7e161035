// A computer player's behaviour: the object that chooses the moves of a
// computer seat. It takes part in the turn loop as a participant: asked for a
// move, it thinks on the global background queue and hands the move back to
// the flow controller on the main thread.
//
// Behaviours hold no state, so one object may serve several seats and games
// at once. They hang off the computer player's record
// (VNHPlayerRecord::computerPlayerBehaviour) and must be owned by a
// shared_ptr: the background work keeps the behaviour and the flow controller
// alive until the move is delivered.
//
// This class is also the base persona ("AI:1"): it rates every legal move with
// fixed weights and thresholds and picks an emoticon for the move it chooses
// (VNHComputerPlayerBehaviour+Calculation.cpp). Its calculation is the
// kernel of the three-phase personas (the Korvels): rate every move (B, which
// reads A), take the best, give it an emoticon (C); they override the phases,
// which are virtual, so a call through this class runs the persona's own.
// The planners and the rule personas (Osgar, Wendra, Hadrik) override the
// whole calculation instead. docs/personas.md lists every rule code.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHCard.h"
#include "model/VNHGameMove.h"

class VNHComputerPlayerPossibleMoves;
class VNHGameFlowController;

class VNHComputerPlayerBehaviour : public VNHGameFlowControllerParticipant,
                                   public std::enable_shared_from_this<VNHComputerPlayerBehaviour> {
public:
    VNHComputerPlayerBehaviour() = default;
    VNHComputerPlayerBehaviour(const VNHComputerPlayerBehaviour&) = delete;
    VNHComputerPlayerBehaviour& operator=(const VNHComputerPlayerBehaviour&) = delete;

    // Called with every emoticon decision of a calculation; does nothing. A
    // place to hang a breakpoint or a trace while tuning a persona.
    virtual void DEBUG_logEmoteForMove(const VNHGameMove& move, const std::string& reason,
                                       std::vector<std::string>& toReasons) const;

    // Chooses the move of the game state's current seat: a proposal of the
    // game state with its drawn card (when taken from a discard pile) and its
    // emoticon. Runs on a background queue while the turn loop waits; reads
    // the game state and changes nothing in it. Nothing only when the seat has
    // no card to move with, which a running game never asks.
    virtual std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const;

    // The three phases (here the base persona's), for the kernel and tests:
    // A. how desirable it is to open each colour the seat has not opened
    //    (0 for an opened one), in single precision;
    virtual std::array<float, VNHExpeditionTypeCount> colourDesirabilities(
        const VNHComputerPlayerPossibleMoves& moves) const;
    // B. rates every entry of the list (and may give an entry's move an emoticon);
    virtual void evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const;
    // C. the emoticon of the chosen move, from the last move and the scores.
    virtual void chooseEmoticonForMove(VNHGameMove& move, const VNHComputerPlayerPossibleMoves& moves) const;

    // The class name, as the behaviour registry knows it.
    virtual std::string behaviourClassName() const;

    // --- VNHGameFlowControllerParticipant ---
    // Starts the calculation on the global background queue and returns at once;
    // the move arrives later through the flow controller's applyGameMove() on
    // the main thread. Where no screen waits (the arena), the global queue's
    // work runs on the main thread (platform::dispatch::GlobalQueueOnMainThread):
    // the calculation then comes after this call, as a block of the run loop.
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override;
    // The turn loop tells only its local participant these; a behaviour ignores them.
    void gameFlowController(VNHGameFlowController& /*controller*/, const VNHGameMove& /*didApplyGameMove*/) override {}
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& /*controller*/) override {}
    void gameFlowControllerDidStartNewRound(VNHGameFlowController& /*controller*/) override {}
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController& /*controller*/) override {}
};
