// A second, simpler form of Osgar1's expected-score planner that no persona
// uses. It plans every card of every colour that the seat holds or may
// still get, trims the plan by dropping, one at a time, the card that costs
// least over the whole plan, and rates a move by the plan's value after it.
// No look-ahead and no emoticon.
//
// Stateless; runs on the background queue like every behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ai/VNHAIPredictedExpeditionStack.h"
#include "ai/VNHComputerPlayerBehaviour.h"
#include "model/VNHGameState.h"

class VNHComputerPlayerBehaviourOsgar2 : public VNHComputerPlayerBehaviour {
public:
    // Five predicted expeditions by colour; a list may share its stacks with another.
    using StackList = std::array<std::shared_ptr<VNHAIPredictedExpeditionStack>, VNHExpeditionTypeCount>;

    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override;
    std::string behaviourClassName() const override;

    // The same weights as Osgar1's.
    static double oneCardDrawExpectationWithStackSize(int64_t stackSize);
    static bool cardInHandOrOwnExpedition(const VNHCard* card, const VNHGameState& gameState);
    static double probabilityForCard(const VNHCard* card, const VNHGameState& gameState);

    // Sorts the stacks' lists and trims them in place (only the list of
    // stacks is the caller's own) until they fit the remaining moves, then
    // answers the sum of their expected scores; minus infinity when nothing
    // more can be dropped. With no move left nothing is trimmed.
    static double evaluateExpeditions(const StackList& stacks, int64_t remainingMoves);
    // The untrimmed plan of the current seat: every card it holds or may get, by colour.
    static StackList planForGameState(const VNHGameState& gameState);
    // Rates every entry of the collection: the plan's value after the move
    // minus its value now, 100 less for a discard and 1 less for a card taken
    // from a discard pile. A rating is never a NaN.
    void ratePossibleMovesCollection(VNHComputerPlayerPossibleMoves& moves) const;
    // v − base + soFar, where a plan that could not be trimmed (minus
    // infinity on either side) makes minus infinity, never a NaN.
    static double combinedRating(double v, double base, double soFar);
};
