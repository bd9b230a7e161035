/*
 * Describes the stored game's columns to the store and turns their loose values back into typed
 * ones, with two comparisons built on top. Nothing is cached: each getter asks the managed object
 * again by key. The key strings of the description therefore have to match those the accessors
 * use.
 */
#include "players/VNHPersistentGame.h"

#include "model/VNHGameState.h"

using platform::AttributeType;

namespace {

constexpr const char* kTutorialOpponentID = "AI:1";

}  // namespace

platform::EntityDescription VNHPersistentGame::entityDescription() {
    // Numbers and the flag start at 0 and false, so a new row can be compared at once.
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

// A column that holds no date gives nullopt, so callers can tell a missing date from a real one.
std::optional<platform::Date> VNHPersistentGame::dateForKey(const std::string& key) const {
    const platform::Value value = valueForKey(key);
    if (const platform::Date* date = value.asDate()) return *date;
    return std::nullopt;
}

bool VNHPersistentGame::mightBeTutorialGame() const {
    return gameType() == 0 && rematchID() == 0 && opponentPlayerID() == kTutorialOpponentID;
}

bool VNHPersistentGame::isEqualToGameState(const VNHGameState& gameState) const {
    // Identity comes first, so a row without an identifier still equals the state that holds it.
    // Otherwise the identifier alone is not enough: rematch 1 and rematch 2 of one game differ.
    if (gameState.persistentGame().get() == this) return true;
    return hasUniqueIdentifier() && gameState.UUID() == uniqueIdentifier() && gameState.rematchID() == rematchID();
}
