// What the stored objects and the game's store operations ask of the game
// store that keeps them: its one object context, saving, and the results
// already written. VNHGameManager is the store; the classes below it (the
// player manager, the game state's store operations) reach it through this
// narrow interface, so they never include the manager that in turn uses them.
//
// Main thread only, like the store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/store/ManagedObjectContext.h"

class VNHGameResult;

class VNHGameStore {
public:
    virtual ~VNHGameStore() = default;

    // The app's game store (the game manager's single instance, made on first use).
    static std::shared_ptr<VNHGameStore> gameStore();

    // Never nullptr: without a store the context keeps everything in memory.
    virtual std::shared_ptr<platform::ManagedObjectContext> managedObjectContext() = 0;
    // Saves the context; a failure is logged and the changes stay for the next save.
    virtual void saveChanges() = 0;
    // The result only when exactly one exists for the pair.
    virtual std::shared_ptr<VNHGameResult> gameResultForUUID(const std::string& uuid, uint16_t rematchID) = 0;
    // Whether any result exists for the pair.
    virtual bool hasGameResultForUUID(const std::string& uuid, uint16_t rematchID) = 0;
};
