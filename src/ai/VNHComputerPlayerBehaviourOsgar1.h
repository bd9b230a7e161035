// The persona "AI:T1", the strongest: a planner. For each colour it has
// opened it predicts which cards its expedition will hold when the round
// ends, each weighted with the probability of getting it (the card
// prediction model), limits that plan to the turns that are left, and rates
// every legal move by how it changes the plan's expected score. Before it
// takes a card from a discard pile it looks one move ahead: a card that it
// would throw away again at once is not worth taking.
//
// Stateless; runs on the background queue like every behaviour. The
// look-ahead copies the game through its match record, whose reader may ask
// the main thread for player records: the main loop must keep serving while
// the planner thinks (it does, in the app and in the headless runner).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/VNHAIPredictedExpeditionStack.h"
#include "ai/VNHComputerPlayerBehaviour.h"
#include "model/VNHGameState.h"

class VNHComputerPlayerEvaluatedMove;

class VNHComputerPlayerBehaviourOsgar1 : public VNHComputerPlayerBehaviour {
public:
    // Five predicted expeditions, indexed by colour.
    using Plan = std::array<VNHAIPredictedExpeditionStack, VNHExpeditionTypeCount>;

    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override;
    std::string behaviourClassName() const override;

    // --- The prediction model's weights (shared with Osgar2) ---
    // (n / 2 − 1) / (n + 8), the halving whole; not clamped: with one card
    // left the unknown cards weigh −1/9.
    static double oneCardDrawExpectationWithStackSize(int64_t stackSize);
    // The card is in the current seat's hand or in its expedition of the card's colour.
    static bool cardInHandOrOwnExpedition(const VNHCard* card, const VNHGameState& gameState);
    // The probability that the card ends in the current seat's expedition of
    // its colour: 1 when held or laid there, 0 when the other seat laid it,
    // else the draw expectation of the draw pile's count.
    static double probabilityForCard(const VNHCard* card, const VNHGameState& gameState);
    // The order in which a stack is trimmed: bets first, then the highest
    // expected value, then the lowest probability; a value that is not a
    // number counts as the highest.
    static bool trimmingOrder(const std::shared_ptr<VNHAIPredictedCard>& a, const std::shared_ptr<VNHAIPredictedCard>& b);

    // --- The planner ---
    // The plan of the current seat (the first part of a rating): the laid
    // cards, then the likeliest candidates up to the turns left, and bets
    // where they pay. current is the plan's expected score.
    struct PlanResult {
        Plan plan;
        double current = 0;
        double plannedSum = 0;
    };
    static PlanResult planForGameState(const VNHGameState& gameState);
    // The sum of the stacks' expected scores after trimming copies of them to
    // the remaining moves; the given stacks stay as they are.
    static double evaluateExpeditions(const Plan& stacks, int64_t remainingMoves);
    // Rates every entry of the collection by the change of the plan's
    // expected score (and may give its move an emoticon). The game state is
    // only read. reasons may be null.
    virtual void ratePossibleMovesCollection(VNHComputerPlayerPossibleMoves& moves,
                                             std::vector<std::string>* reasons) const;
    // The final emoticon rules on the chosen move of a game state, given its
    // rating and the draw pile's count n when the choice began.
    void chooseEmoticonForMove(VNHGameMove& move, double evaluation, const VNHGameState& gameState, int64_t n) const;
    // The same as the kernel's phase C: the rating is the list's entry for the
    // move, n the draw pile's count of the listed game (which the choice does
    // not change).
    void chooseEmoticonForMove(VNHGameMove& move, const VNHComputerPlayerPossibleMoves& moves) const override;

protected:
    // An independent copy of the game for the look-ahead: its match record
    // read back. nullptr when the record cannot be read back.
    virtual std::shared_ptr<VNHGameState> gameStateCopy(const VNHGameState& gameState) const;

private:
    // evaluateExpeditions on copies already made and sorted: trims them in place.
    static double trimSortedCopies(Plan& copies, int64_t remainingMoves);
    // Whether the best answer to a move that takes a card from a discard
    // pile, in a copy of the game where the seat has swapped its hand card
    // for the taken card, throws the taken card away again.
    bool bestAnswerDiscardsDrawnCard(VNHGameState& copy, const VNHGameMove& move) const;
};
