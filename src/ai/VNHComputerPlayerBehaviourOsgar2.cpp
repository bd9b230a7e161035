/*
 * Rates each legal move by how far it shifts the expected score of a five-colour card plan, and
 * picks the best-rated one. A choice builds the plan once from the cards of both hands and the
 * draw pile, evaluates it for a base value, then evaluates a variant per move and combines the two
 * values. Stacks travel as shared pointers and evaluation sorts and trims them in place, so the
 * base evaluation must come before the variants. The card weights and the sort order are Osgar1's.
 */
#include "ai/VNHComputerPlayerBehaviourOsgar2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/VNHComputerPlayerBehaviourOsgar1.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHGameFlowController.h"

namespace {

using Stack = VNHAIPredictedExpeditionStack;
using PredictedCard = std::shared_ptr<VNHAIPredictedCard>;

double sumOfScores(const VNHComputerPlayerBehaviourOsgar2::StackList& stacks) {
    double sum = 0;
    for (const auto& stack : stacks) sum += stack->expectedScore();
    return sum;
}

}  // namespace

// This literal must equal the key under which the registry stores the class.
std::string VNHComputerPlayerBehaviourOsgar2::behaviourClassName() const { return "VNHComputerPlayerBehaviourOsgar2"; }

double VNHComputerPlayerBehaviourOsgar2::oneCardDrawExpectationWithStackSize(int64_t stackSize) {
    return VNHComputerPlayerBehaviourOsgar1::oneCardDrawExpectationWithStackSize(stackSize);
}

bool VNHComputerPlayerBehaviourOsgar2::cardInHandOrOwnExpedition(const VNHCard* card, const VNHGameState& gameState) {
    return VNHComputerPlayerBehaviourOsgar1::cardInHandOrOwnExpedition(card, gameState);
}

double VNHComputerPlayerBehaviourOsgar2::probabilityForCard(const VNHCard* card, const VNHGameState& gameState) {
    return VNHComputerPlayerBehaviourOsgar1::probabilityForCard(card, gameState);
}

// Every pointer in the list must be set, since the stacks are used without a null check.
double VNHComputerPlayerBehaviourOsgar2::evaluateExpeditions(const StackList& stacks, int64_t remainingMoves) {
    double total = 0;
    for (const auto& stack : stacks) {
        std::stable_sort(stack->cards().begin(), stack->cards().end(), VNHComputerPlayerBehaviourOsgar1::trimmingOrder);
        total += stack->requiredMoves();
    }
    const double r = double(remainingMoves);
    // A total that already fits, equality included, needs no trimming. The lists are sorted by now
    // even on this early return.
    if (remainingMoves == 0 || !(total > r)) return sumOfScores(stacks);

    // Each pass removes exactly one card, so the loop ends when the total fits or no candidate is
    // left.
    while (total > r) {
        // The card whose loss costs least over the whole plan: per stack the
        // last removable numbered card and the first removable bet.
        double bestGain = -std::numeric_limits<double>::infinity();
        Stack* bestStack = nullptr;
        size_t bestIndex = 0;
        for (const auto& stack : stacks) {
            auto& cards = stack->cards();
            const double s = stack->expectedScore();
            std::optional<size_t> numbered, bet;
            // The lists stay sorted during trimming, so scanning from the back finds the numbered
            // card that the trimming order ranks last.
            for (size_t i = cards.size(); i-- > 0;) {
                if (cards[i]->isRemovable() && !cards[i]->card()->isBet()) {
                    numbered = i;
                    break;
                }
            }
            for (size_t i = 0; i < cards.size(); ++i) {
                if (cards[i]->isRemovable() && cards[i]->card()->isBet()) {
                    bet = i;
                    break;
                }
            }
            for (const std::optional<size_t>& index : {numbered, bet}) {
                if (!index) continue;
                // The pointer is copied, not referenced, because erasing shifts the elements.
                // Putting it back at the same index restores the sorted order for the next trial.
                const PredictedCard card = cards[*index];
                cards.erase(cards.begin() + std::ptrdiff_t(*index));
                // The gain is the score without the card minus the score with it. If a stack falls
                // from 10 to 7 the gain is −3, and a card elsewhere with a gain of −1 is dropped
                // instead. On a tie the earlier colour wins, and within a colour the numbered card
                // goes before the bet.
                const double gain = stack->expectedScore() - s;
                cards.insert(cards.begin() + std::ptrdiff_t(*index), card);
                if (gain > bestGain) {
                    bestGain = gain;
                    bestStack = stack.get();
                    bestIndex = *index;
                }
            }
        }
        if (!bestStack) return -std::numeric_limits<double>::infinity();
        const double former = bestStack->requiredMoves();
        bestStack->cards().erase(bestStack->cards().begin() + std::ptrdiff_t(bestIndex));
        // Only the trimmed stack changed, so its old share is swapped for the new one: a total of
        // 9 with a share falling from 4 to 3 becomes 8.
        total = total - former + bestStack->requiredMoves();
    }
    return sumOfScores(stacks);
}

VNHComputerPlayerBehaviourOsgar2::StackList VNHComputerPlayerBehaviourOsgar2::planForGameState(
    const VNHGameState& gameState) {
    StackList plan;
    // Every colour gets a stack, so a plan returned early for a missing seat still holds five
    // valid, empty ones.
    for (auto& stack : plan) stack = std::make_shared<Stack>();
    const auto& seat = gameState.currentPlayer();
    const auto other = gameState.nonCurrentPlayer();
    if (!seat || !other) return plan;
    std::vector<const VNHCard*> cards = seat->handCards();
    cards.insert(cards.end(), other->handCards().begin(), other->handCards().end());
    cards.insert(cards.end(), gameState.drawPile().begin(), gameState.drawPile().end());
    for (const VNHCard* card : cards) {
        plan[card->expeditionType()]->cards().push_back(
            VNHAIPredictedCard::predictedCardWithCard(card, probabilityForCard(card, gameState)));
    }
    return plan;
}

void VNHComputerPlayerBehaviourOsgar2::ratePossibleMovesCollection(VNHComputerPlayerPossibleMoves& moves) const {
    const auto& gameState = moves.gameState();
    if (!gameState) return;
    // Whole-number halving, as the seats draw in turn: 7 cards left give 3 moves, and 1 card gives
    // 0.
    const int64_t h = int64_t(gameState->drawPile().size()) / 2;
    const StackList plan = planForGameState(*gameState);
    // This also trims the plan itself, so the loop below works on what is left of it.
    const double base = evaluateExpeditions(plan, h);

    for (auto& entry : moves.possibleMoves()) {
        // Copies five pointers, not five stacks. A colour may be replaced in this list without
        // touching the plan, but the other colours are still the plan's own stacks.
        StackList list = plan;
        double evaluation = entry.evaluation();
        const VNHGameMove& move = entry.gameMove();
        if (const VNHCard* c = move.cardPlayed()) {
            auto kept = std::make_shared<Stack>();
            for (const PredictedCard& card : plan[c->expeditionType()]->cards()) {
                // Once a card is played, lower cards of its colour can no longer follow. Playing a
                // 6 drops a removable 4 but keeps an 8, the 6 itself and any card that is not
                // removable.
                if (card->isRemovable() && card->card()->cardValue() < c->cardValue()) continue;
                kept->cards().push_back(card);
            }
            list[c->expeditionType()] = kept;
        } else {
            evaluation -= 100;
        }
        if (entry.isDrawingFromTable()) evaluation -= 1;
        // With a plan value of 12, a base of 10 and a starting evaluation of 0, a play from the
        // draw pile rates 2, and a discard that also takes from a discard pile rates 2 − 101 =
        // −99.
        entry.setEvaluation(combinedRating(evaluateExpeditions(list, h), base, evaluation));
    }
}

double VNHComputerPlayerBehaviourOsgar2::combinedRating(double v, double base, double soFar) {
    // A plan that cannot be trimmed is worth nothing: never a NaN, which would
    // sort before every real rating, nor plus infinity when the base failed.
    constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
    // Tested before subtracting, because infinity minus infinity is a NaN.
    if (v == kMinusInfinity || base == kMinusInfinity) return kMinusInfinity;
    const double rating = v - base + soFar;
    return std::isnan(rating) ? kMinusInfinity : rating;
}

std::optional<VNHGameMove> VNHComputerPlayerBehaviourOsgar2::calculateMoveForCurrentPlayerInGameFlowController(
    const VNHGameFlowController& controller) const {
    const std::shared_ptr<VNHGameState> gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    VNHComputerPlayerPossibleMoves moves(gameState);
    ratePossibleMovesCollection(moves);
    return moves.bestMove();
}
