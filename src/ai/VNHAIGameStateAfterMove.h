// The counts of a game after a hypothetical move of either seat, as the card
// prediction model sees them. Part of the model; the planners of this module
// do not make one.
//
// Used by one move calculation on its thread.
#pragma once

#include <memory>
#include <vector>

#include "ai/VNHAIPredictedCard.h"
#include "model/VNHGameMove.h"
#include "model/VNHGameState.h"

class VNHAIGameStateAfterMove {
public:
    VNHAIGameStateAfterMove(std::shared_ptr<const VNHGameState> gameState, VNHGameMove gameMove, bool playerIsYvra)
        : gameState_(std::move(gameState)), gameMove_(std::move(gameMove)), playerIsYvra_(playerIsYvra) {}
    static std::shared_ptr<VNHAIGameStateAfterMove> gameStateAfterMove(const VNHGameMove& move,
                                                                       std::shared_ptr<const VNHGameState> gameState,
                                                                       bool playerIsYvra);

    const std::shared_ptr<const VNHGameState>& gameState() const { return gameState_; }
    void setGameState(std::shared_ptr<const VNHGameState> gameState) { gameState_ = std::move(gameState); }
    const VNHGameMove& gameMove() const { return gameMove_; }
    void setGameMove(VNHGameMove move) { gameMove_ = std::move(move); }
    // Whether the move is the predicting seat's.
    bool playerIsYvra() const { return playerIsYvra_; }
    const std::vector<std::shared_ptr<VNHAIPredictedCard>>& allPredictedCards() const { return allPredictedCards_; }
    void setAllPredictedCards(std::vector<std::shared_ptr<VNHAIPredictedCard>> cards) {
        allPredictedCards_ = std::move(cards);
    }

    // The draw pile's count, one less after the predicting seat's move that
    // names its drawn card or the opponent's that names none.
    double drawPileCount() const;
    // ceil(drawPileCount × 0.5)
    double remainingMovesToPlay() const;
    // max(remainingMovesToPlay − 1, 0)
    double remainingMovesToDrawAndPlay() const;
    // The predicted cards that may lie in the draw pile (type 6).
    double possibleDrawPileCardsCount() const;
    // The predicted cards known to be in the opponent's hand (type 2).
    double knownOpponentHandCardsCount() const;

private:
    double countOfStackType(int32_t stackType) const;

    std::shared_ptr<const VNHGameState> gameState_;
    VNHGameMove gameMove_;
    bool playerIsYvra_ = false;
    std::vector<std::shared_ptr<VNHAIPredictedCard>> allPredictedCards_;
};
