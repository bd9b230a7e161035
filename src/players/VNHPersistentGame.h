// One stored game (entity "VNHPersistentGame"): its whole match record plus
// the summary fields by which the game lists and lookups select and sort
// games without decoding the record. The game state writes it each time it is
// stored and is rebuilt from it.
//
// The unsigned 16-bit fields are kept in 32-bit columns: the store's 16-bit
// type is signed, and a rematch id or count above 32,767 must still compare
// equal to the number a lookup asks for.
//
// Main thread only, like every object of the game manager's context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

class VNHGameState;

class VNHPersistentGame : public platform::ManagedObject {
public:
    static constexpr const char* kEntityName = "VNHPersistentGame";
    // The entity as the game store's model declares it.
    static platform::EntityDescription entityDescription();

    std::string uniqueIdentifier() const { return stringForKey("uniqueIdentifier"); }
    bool hasUniqueIdentifier() const { return valueForKey("uniqueIdentifier").isString(); }
    void setUniqueIdentifier(const std::string& value) { setValueForKey("uniqueIdentifier", value); }
    // The match record; empty when none was stored.
    platform::Bytes binarySerialisation() const;
    void setBinarySerialisation(const platform::Bytes& value) { setValueForKey("binarySerialisation", value); }
    std::optional<platform::Date> createdAt() const { return dateForKey("createdAt"); }
    void setCreatedAt(platform::Date value) { setValueForKey("createdAt", value); }
    std::optional<platform::Date> lastMoveDate() const { return dateForKey("lastMoveDate"); }
    void setLastMoveDate(platform::Date value) { setValueForKey("lastMoveDate", value); }
    std::string myPlayerID() const { return stringForKey("myPlayerID"); }
    void setMyPlayerID(const std::string& value) { setValueForKey("myPlayerID", value); }
    std::string opponentPlayerID() const { return stringForKey("opponentPlayerID"); }
    void setOpponentPlayerID(const std::string& value) { setValueForKey("opponentPlayerID", value); }
    uint16_t rematchID() const { return uint16_t(integerForKey("rematchID")); }
    void setRematchID(uint16_t value) { setValueForKey("rematchID", unsigned(value)); }
    uint16_t remainingCards() const { return uint16_t(integerForKey("remainingCards")); }
    void setRemainingCards(uint16_t value) { setValueForKey("remainingCards", unsigned(value)); }
    uint16_t gameType() const { return uint16_t(integerForKey("gameType")); }
    void setGameType(uint16_t value) { setValueForKey("gameType", unsigned(value)); }
    uint16_t rematchState() const { return uint16_t(integerForKey("rematchState")); }
    void setRematchState(uint16_t value) { setValueForKey("rematchState", unsigned(value)); }
    bool myTurn() const { return boolForKey("myTurn"); }
    void setMyTurn(bool value) { setValueForKey("myTurn", value); }

    // A local first game against "AI:1": perhaps a tutorial. Only the decoded
    // record tells for certain (its tutorial type), which callers check next.
    bool mightBeTutorialGame() const;
    // The state's own stored game, or a state of the same game and rematch.
    bool isEqualToGameState(const VNHGameState& gameState) const;
    // Four sections joined by "\n*-=-=-=-=-=-*\n": the identifier, the record,
    // the game decoded from it with its log, and the game its match implies.
    std::string debugDescription() const;

private:
    std::optional<platform::Date> dateForKey(const std::string& key) const;
};
