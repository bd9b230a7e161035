// The player manager: the one service that finds player records by id (from
// any thread), creates them, knows which local player owns the statistics on
// this device, keeps the four computer personas in their fixed order, and,
// when a Game Center player signs in on a device where nobody was signed in
// before, merges what the offline player achieved into his records.
//
// Player ids:
//   "ME:1"          the offline local player (no Game Center player known)
//   "L" + "G:..."   the signed-in local player's own record for games on the device
//   "G:..."         another person met online, or the local player's online identity
//   "G:RANDOM"      the opponent of an auto-matched game before a person is found
//   "AI:1", "AI:M2", "AI:M1", "AI:T1"  the computer personas ("AI:L1" is only
//                   a behaviour: no record has it)
//
// Main thread, except playerManager() and playerForPlayerID(), which may be
// called from any thread and then run on the main thread while the caller
// waits: so no main-thread work may wait for a thread that calls them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "players/VNHPlayerIDs.h"

class VNHCachedGameCenterPlayer;
class VNHPlayer;
class VNHPlayerStats;

class VNHPlayerManager : public std::enable_shared_from_this<VNHPlayerManager> {
public:
    // The single instance, made on first use: it creates the persona, "ME:1"
    // and "G:RANDOM" records and saves before it answers anything. A new one
    // is made when the game manager's store was opened anew (tests).
    static std::shared_ptr<VNHPlayerManager> playerManager();
    // Forgets the single instance (tests, benchmarks).
    static void resetSharedInstance();

    // The owner of every statistics record: the signed-in Game Center player's
    // id, else the last one who signed in on this device, else "ME:1".
    static std::string localPlayerID();
    // A new, empty player record in the game manager's context (no id).
    static std::shared_ptr<VNHPlayer> freshlyInsertedPlayer();
    // The record "L" + the cached player's id, inserted when missing; it takes
    // the cached player's alias and photo.
    static std::shared_ptr<VNHPlayer> localGameCenterPlayerWithDWKGKCachedPlayer(const VNHCachedGameCenterPlayer& cachedPlayer);
    // The same for the record of the cached player's bare id.
    static std::shared_ptr<VNHPlayer> playerWithDWKGKCachedPlayer(const VNHCachedGameCenterPlayer& cachedPlayer);
    // The record of a Game Center id whose data is still loading; when missing,
    // a new one with a placeholder name and photo. An existing one unchanged.
    static std::shared_ptr<VNHPlayer> intermediateGameCenterPlayerWithGameCenterID(const std::string& gameCenterID);
    // The defaults of a new statistics record: the personas' and "ME:1"'s
    // level and skill; every other player's statistics start unknown.
    static void configurePlayerStats(VNHPlayerStats& stats, const std::string& playerID);

    // The record with the id, or nullptr (also for a failed fetch, logged).
    // Any thread.
    std::shared_ptr<VNHPlayer> playerForPlayerID(const std::string& playerID);
    // The local player's record for games on the device: "L" + the signed-in
    // (else the last) Game Center player's id when that record exists, else "ME:1".
    std::shared_ptr<VNHPlayer> myPlayer();
    // The record of the local player's bare Game Center id, or nullptr.
    std::shared_ptr<VNHPlayer> myGameCenterPlayer();
    // The "G:RANDOM" record.
    std::shared_ptr<VNHPlayer> randomOnlineOpponentPlayer();
    // "AI:1", "AI:M2", "AI:M1", "AI:T1": the same objects for the manager's life.
    const std::vector<std::shared_ptr<VNHPlayer>>& orderedComputerPlayers() const { return orderedComputerPlayers_; }
    // Moves the offline player's statistics of each persona and his pairings
    // against them to the current local player. Saves nothing.
    void upmergePlayersFromOfflinePlayerToCurrentPlayer();
    // "DWKGKCachedPlayerPhotoDidChangeNotification": the bare-id record and,
    // when there is one, the local player's "L" record take the new photo, on
    // the main thread.
    void cachedPlayerPhotoDidChange(const platform::Notification& notification);

    VNHPlayerManager(const VNHPlayerManager&) = delete;
    VNHPlayerManager& operator=(const VNHPlayerManager&) = delete;

private:
    VNHPlayerManager() = default;
    void start();
    void generateComputerPlayers();
    void addMePlayer();
    void addRandomOnlineOpponentPlayer();
    bool servesContext(const std::shared_ptr<platform::ManagedObjectContext>& context) const;

    std::vector<std::shared_ptr<VNHPlayer>> orderedComputerPlayers_;
    std::weak_ptr<platform::ManagedObjectContext> context_;
};
