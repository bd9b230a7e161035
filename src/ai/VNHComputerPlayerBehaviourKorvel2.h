// The persona "AI:M1": the base persona's three phases and Korvel1's
// emoticon machinery, with a colour rating of its own that favours opening
// colours early, whole-number move ratings, no tutorial rules and none of
// Korvel1's penalties for high cards laid early. It shows emoticons already
// while rating cards taken from a discard pile, and answers the opponent's
// emoticons with other faces than Korvel1.
//
// Stateless; runs on the background queue like every behaviour.
#pragma once

#include <array>
#include <cstdint>

#include "ai/VNHComputerPlayerBehaviour.h"

class VNHKorvelPosition;

class VNHComputerPlayerBehaviourKorvel2 : public VNHComputerPlayerBehaviour {
public:
    std::string behaviourClassName() const override;

    // The phases, for tests. Phase A: the desirability per colour, 0 for a
    // colour the seat has opened; single precision.
    std::array<float, VNHExpeditionTypeCount> colourDesirabilities(
        const VNHComputerPlayerPossibleMoves& moves) const override;
    // Phase B: rates every entry with a whole number (and may give its move an emoticon).
    void evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const override;
    // Phase C: the emoticon of the chosen move.
    void chooseEmoticonForMove(VNHGameMove& move, const VNHComputerPlayerPossibleMoves& moves) const override;

private:
    std::array<float, VNHExpeditionTypeCount> colourDesirabilities(const VNHKorvelPosition& at) const;
};
