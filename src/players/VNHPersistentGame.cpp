#include "players/VNHPersistentGame.h"

#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "platform/base/Format.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameState+Store.h"

using platform::AttributeType;

namespace {

constexpr const char* kTutorialOpponentID = "AI:1";

std::string stateText(const std::shared_ptr<VNHGameState>& state) {
    if (!state) return "(null)";
    return platform::format("<VNHGameState: %p>", (const void*)state.get());
}

}  // namespace

platform::EntityDescription VNHPersistentGame::entityDescription() {
    return platform::EntityDescription{
        kEntityName,
        {
            {"uniqueIdentifier", AttributeType::String, {}},
            {"binarySerialisation", AttributeType::Binary, {}},
            {"createdAt", AttributeType::Date, {}},
            {"lastMoveDate", AttributeType::Date, {}},
            {"myPlayerID", AttributeType::String, {}},
            {"opponentPlayerID", AttributeType::String, {}},
            {"rematchID", AttributeType::Integer32, 0},
            {"remainingCards", AttributeType::Integer32, 0},
            {"gameType", AttributeType::Integer32, 0},
            {"rematchState", AttributeType::Integer32, 0},
            {"myTurn", AttributeType::Boolean, false},
        },
        [] { return std::make_shared<VNHPersistentGame>(); },
    };
}

platform::Bytes VNHPersistentGame::binarySerialisation() const {
    const platform::Value value = valueForKey("binarySerialisation");
    if (const platform::Bytes* bytes = value.asData()) return *bytes;
    return {};
}

std::optional<platform::Date> VNHPersistentGame::dateForKey(const std::string& key) const {
    const platform::Value value = valueForKey(key);
    if (const platform::Date* date = value.asDate()) return *date;
    return std::nullopt;
}

bool VNHPersistentGame::mightBeTutorialGame() const {
    return gameType() == 0 && rematchID() == 0 && opponentPlayerID() == kTutorialOpponentID;
}

bool VNHPersistentGame::isEqualToGameState(const VNHGameState& gameState) const {
    if (gameState.persistentGame().get() == this) return true;
    return hasUniqueIdentifier() && gameState.UUID() == uniqueIdentifier() && gameState.rematchID() == rematchID();
}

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
