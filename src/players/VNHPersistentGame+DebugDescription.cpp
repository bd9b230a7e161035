// The stored game's diagnostic text. It decodes the game through the store's
// operations and asks Game Center for the match's game, both of which sit
// above the stored game itself, so it is kept apart from the entity.
#include "players/VNHPersistentGame.h"

#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "platform/base/Format.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameState+Store.h"

namespace {

std::string stateText(const std::shared_ptr<VNHGameState>& state) {
    if (!state) return "(null)";
    return platform::format("<VNHGameState: %p>", (const void*)state.get());
}

}  // namespace

std::string VNHPersistentGame::debugDescription() const {
    const std::string separator = "\n*-=-=-=-=-=-*\n";
    std::string text = hasUniqueIdentifier() ? uniqueIdentifier() : "(null)";
    text += separator + platform::format("PersistentGame:\n%@", description());

    auto self = std::const_pointer_cast<VNHPersistentGame>(
        std::static_pointer_cast<const VNHPersistentGame>(shared_from_this()));
    const std::shared_ptr<VNHGameState> resulting = VNHGameState_initWithPersistentGame(self);
    text += separator + platform::format("ResultingGameState: %@\n%@", stateText(resulting),
                                         resulting ? resulting->neatGameLogDescription() : std::string("(null)"));

    const std::shared_ptr<VNHGameMatch> match = resulting ? resulting->match() : nullptr;
    const std::shared_ptr<VNHGameState> implied =
        match ? VNHGameCenterServices::shared()->gameStateWithMatch(match) : nullptr;
    text += separator + platform::format("GameStateImpliedByTurnBasedMatch: %@\n%@",
                                         match ? match->matchUUID() : std::string("(null)"),
                                         implied ? implied->neatGameLogDescription() : std::string("(null)"));
    return text;
}
