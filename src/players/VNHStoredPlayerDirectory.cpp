/*
 * Answers player lookups by asking the player manager, and makes a placeholder record when a Game
 * Center id is unknown. install() must have run before VNHGameServices hands out this directory.
 */
#include "players/VNHStoredPlayerDirectory.h"

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "model/VNHGameServices.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"

std::shared_ptr<VNHPlayerDirectory> VNHStoredPlayerDirectory::install() {
    return VNHGameServices::shared().setPlayerDirectory(std::make_shared<VNHStoredPlayerDirectory>());
}

std::shared_ptr<VNHPlayerRecord> VNHStoredPlayerDirectory::playerForPlayerID(const std::string& playerID) {
    auto manager = VNHPlayerManager::playerManager();
    return manager ? manager->playerForPlayerID(playerID) : nullptr;
}

std::shared_ptr<VNHPlayerRecord> VNHStoredPlayerDirectory::ensuredPlayerForGameCenterID(const std::string& gameCenterID) {
    // Rejected before the switch to the main queue, so an empty id neither waits nor starts a
    // load.
    if (gameCenterID.empty()) return nullptr;
    std::shared_ptr<VNHPlayerRecord> player;
    // Capturing locals by reference works because the call waits until the block has finished.
    DWK_performBlockOnMainQueueAndWait([&player, &gameCenterID] {
        auto manager = VNHPlayerManager::playerManager();
        player = manager ? manager->playerForPlayerID(gameCenterID) : nullptr;
        // This leaves only the block; the record found is returned below. Without a manager, the
        // placeholder path runs.
        if (player) return;
        // Not known yet: a placeholder now, name and photo once the player is loaded.
        VNHPlayerGameCenterServices::shared()->cachePlayerInformationForPlayerIDs({gameCenterID});
        player = VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID(gameCenterID);
    });
    return player;
}
