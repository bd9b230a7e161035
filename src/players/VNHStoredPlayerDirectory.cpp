#include "players/VNHStoredPlayerDirectory.h"

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "model/VNHGameServices.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

std::shared_ptr<VNHPlayerDirectory> VNHStoredPlayerDirectory::install() {
    return VNHGameServices::shared().setPlayerDirectory(std::make_shared<VNHStoredPlayerDirectory>());
}

std::shared_ptr<VNHPlayerRecord> VNHStoredPlayerDirectory::playerForPlayerID(const std::string& playerID) {
    auto manager = VNHPlayerManager::playerManager();
    return manager ? manager->playerForPlayerID(playerID) : nullptr;
}

std::shared_ptr<VNHPlayerRecord> VNHStoredPlayerDirectory::ensuredPlayerForGameCenterID(const std::string& gameCenterID) {
    if (gameCenterID.empty()) return nullptr;
    std::shared_ptr<VNHPlayerRecord> player;
    DWK_performBlockOnMainQueueAndWait(
        [&player, &gameCenterID] { player = VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID(gameCenterID); });
    return player;
}
