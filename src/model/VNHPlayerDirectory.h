// How the game model finds the player record for a player id when it reads a
// game-player record: the player manager's lookup and, for Game Center ids
// ("G:..."), the Game Center manager's cached players. Installed through
// VNHGameServices; the default knows no players, so seats read without a
// directory have no player record.
//
// Any thread: the match-record reader also runs on computer players'
// background queue.
#pragma once

#include <memory>
#include <string>

#include "model/VNHPlayerRecord.h"

class VNHPlayerDirectory {
public:
    virtual ~VNHPlayerDirectory() = default;

    // -[VNHPlayerManager playerForPlayerID:]: the record with that id, or nullptr.
    virtual std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& /*playerID*/) { return nullptr; }
    // -[VNHGameCenterManager ensuredPlayerForGameCenterID:]: the record made or
    // found for a Game Center id, or nullptr.
    virtual std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& /*gameCenterID*/) {
        return nullptr;
    }
};
