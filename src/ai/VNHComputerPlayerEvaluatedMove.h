// One entry of a computer player's move list: a proposed move and its rating.
// A small value made and changed only by the calculation that owns it.
#pragma once

#include <string>

#include "model/VNHGameMove.h"

class VNHComputerPlayerEvaluatedMove {
public:
    VNHComputerPlayerEvaluatedMove() = default;
    explicit VNHComputerPlayerEvaluatedMove(VNHGameMove move, double evaluation = 0.0)
        : gameMove_(std::move(move)), evaluation_(evaluation) {}

    const VNHGameMove& gameMove() const { return gameMove_; }
    VNHGameMove& gameMove() { return gameMove_; }
    void setGameMove(VNHGameMove move) { gameMove_ = std::move(move); }
    // Higher is better.
    double evaluation() const { return evaluation_; }
    void setEvaluation(double value) { evaluation_ = value; }

    bool isPlaying() const { return gameMove_.cardPlayed() != nullptr; }
    bool isDiscarding() const { return gameMove_.cardDiscarded() != nullptr; }
    bool isDrawingFromTable() const { return gameMove_.isDrawCardFromDiscardPile(); }
    bool isDrawingFromPile() const { return !gameMove_.isDrawCardFromDiscardPile(); }

    // "%@ %f": the move's description and the rating.
    std::string description() const;

private:
    VNHGameMove gameMove_;
    double evaluation_ = 0.0;
};
