/*
 * Derives turn counts from a game state and one hypothetical move, and counts predicted cards by
 * stack type. Nothing is cached, so a change through a setter shows in the next call.
 */
#include "ai/VNHAIGameStateAfterMove.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<VNHAIGameStateAfterMove> VNHAIGameStateAfterMove::gameStateAfterMove(
    const VNHGameMove& move, std::shared_ptr<const VNHGameState> gameState, bool playerIsYvra) {
    return std::make_shared<VNHAIGameStateAfterMove>(std::move(gameState), move, playerIsYvra);
}

double VNHAIGameStateAfterMove::drawPileCount() const {
    double count = gameState_ ? double(gameState_->drawPile().size()) : 0.0;
    const bool named = gameMove_.cardDrawn() != nullptr;
    // One comparison covers both cases: true with true, and false with false. From a pile of 9
    // either gives 8; a missing state counts from 0 and can give -1.
    if (playerIsYvra_ == named) count -= 1;
    return count;
}

// A count of 9 gives ceil(4.5) = 5 moves to play and 4 to draw and play.
double VNHAIGameStateAfterMove::remainingMovesToPlay() const { return std::ceil(drawPileCount() * 0.5); }

double VNHAIGameStateAfterMove::remainingMovesToDrawAndPlay() const {
    return std::max(remainingMovesToPlay() - 1, 0.0);
}

double VNHAIGameStateAfterMove::countOfStackType(int32_t stackType) const {
    double count = 0;
    for (const auto& card : allPredictedCards_) {
        if (card && card->stackType() == stackType) count += 1;
    }
    return count;
}

double VNHAIGameStateAfterMove::possibleDrawPileCardsCount() const {
    return countOfStackType(VNHAIPredictedCardStackTypePossibleDrawPileCard);
}

double VNHAIGameStateAfterMove::knownOpponentHandCardsCount() const {
    return countOfStackType(VNHAIPredictedCardStackTypeOpponentsHandCard);
}
