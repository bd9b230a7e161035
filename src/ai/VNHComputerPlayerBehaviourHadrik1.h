// A rule behaviour that plays its lowest safe card: the lowest playable card
// of a colour at random, leaving high cards of unopened colours alone; without
// one it discards a card the opponent cannot use. No emoticons. No player id
// serves it; the runner and tests seat it by its name.
#pragma once

#include "ai/VNHComputerPlayerBehaviour.h"

class VNHComputerPlayerBehaviourHadrik1 : public VNHComputerPlayerBehaviour {
public:
    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override;
    std::string behaviourClassName() const override;
};
