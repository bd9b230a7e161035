// The persona "AI:M2": the base persona's three phases with weights of its
// own. Beside each colour's desirability it keeps a second number (keep) that
// weighs discards, favours late colours that can still pass 20 points, rates
// discards and cards taken from the discard piles more richly, holds back
// high cards early, and answers the opponent's emoticons with a long list of
// rules of its own. No tutorial rules.
//
// Stateless; runs on the background queue like every behaviour.
#pragma once

#include <array>

#include "ai/VNHComputerPlayerBehaviour.h"

class VNHKorvelPosition;

class VNHComputerPlayerBehaviourKorvel1 : public VNHComputerPlayerBehaviour {
public:
    std::string behaviourClassName() const override;

    // The phases, for tests. Phase A: desirability d and keep per colour,
    // both 0 for a colour the seat has opened; single precision.
    struct ColourRatings {
        std::array<float, VNHExpeditionTypeCount> desirability{};
        std::array<float, VNHExpeditionTypeCount> keep{};
    };
    ColourRatings colourRatings(const VNHComputerPlayerPossibleMoves& moves) const;
    // The desirability half of phase A.
    std::array<float, VNHExpeditionTypeCount> colourDesirabilities(
        const VNHComputerPlayerPossibleMoves& moves) const override;
    // Phase B: rates every entry (and may give its move an emoticon).
    void evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const override;
    // Phase C: the emoticon of the chosen move.
    void chooseEmoticonForMove(VNHGameMove& move, const VNHComputerPlayerPossibleMoves& moves) const override;

private:
    ColourRatings colourRatings(const VNHKorvelPosition& at) const;
};
