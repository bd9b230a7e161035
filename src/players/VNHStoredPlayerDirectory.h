// The player directory of the game model, answered from the game store: the
// player manager's records by id, and for a Game Center id that no record has
// yet a placeholder record (the Game Center layer fills in name and photo
// once it has loaded them). Installed into VNHGameServices at start-up.
//
// Any thread: lookups run on the main thread while the caller waits.
#pragma once

#include <memory>
#include <string>

#include "model/VNHPlayerDirectory.h"

class VNHStoredPlayerDirectory : public VNHPlayerDirectory {
public:
    // Installs a new instance into VNHGameServices; returns the previous directory.
    static std::shared_ptr<VNHPlayerDirectory> install();

    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& playerID) override;
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& gameCenterID) override;
};
