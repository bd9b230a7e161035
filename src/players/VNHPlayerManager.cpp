/*
 * Looks up, creates and sets up the player records in the game store's context. The first
 * playerManager() call publishes the instance and then runs start(), which makes sure the fixed
 * records exist, saves them and begins listening for photo changes. Nearly everything else goes
 * through playerForPlayerID(), which runs its fetch on the main thread while the caller waits. The
 * local player is worked out afresh on each call from the sign-in state, then the last known id,
 * then "ME:1". Apart from the set-up, nothing here saves; callers do that.
 */
#include "players/VNHPlayerManager.h"

#include <mutex>

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameStore.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerStats.h"

namespace {

constexpr const char* kPlayerForPlayerID = "-[VNHPlayerManager playerForPlayerID:]";

// The computer personas in their fixed order, with the name a new record is
// stored with and the level and skill their statistics start from.
struct Persona {
    const char* playerID;
    const char* name;
    int16_t level;
    double skill;
};
// The table order becomes the order of orderedComputerPlayers(). Names are used only when a record
// is inserted, so a changed name does not reach a record already in the store; level and skill are
// read by configurePlayerStats().
constexpr Persona kPersonas[] = {
    {"AI:1", "Ms. Quennel", 2, 0.35},
    {"AI:M2", "Dr. Halvik", 5, 0.57},
    {"AI:M1", "Ysolde de Tolmar", 9, 0.64},
    {"AI:T1", "von Hallendrup", 11, 0.88},
};

// Allocated and never deleted, like the slot below, so that a thread still running while the
// process exits does not meet a destroyed mutex.
std::mutex& instanceMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<VNHPlayerManager>& instanceSlot() {
    static auto* slot = new std::shared_ptr<VNHPlayerManager>();
    return *slot;
}

std::shared_ptr<platform::ManagedObjectContext> storeContext() {
    return VNHGameStore::gameStore()->managedObjectContext();
}

using platform::localized;

// "L" + the Game Center id: the local player's record for games on the device.
std::string localRecordID(const std::string& gameCenterID) {
    std::string id("L");
    id.append(gameCenterID);
    return id;
}

}  // namespace

// --- The single instance ---

std::shared_ptr<VNHPlayerManager> VNHPlayerManager::playerManager() {
    if (!platform::isMainThread()) {
        {
            std::lock_guard<std::mutex> lock(instanceMutex());
            if (instanceSlot()) return instanceSlot();
        }
        // The set-up works on the store, which lives on the main thread.
        std::shared_ptr<VNHPlayerManager> made;
        // The lock above is released before this hop, because the block takes the same mutex on
        // the main thread; holding it while waiting would deadlock.
        DWK_performBlockOnMainQueueAndWait([&made] { made = playerManager(); });
        return made;
    }
    auto context = storeContext();
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        // An instance made for another context is not reused, since its persona records belong to
        // that context; falling through replaces it.
        if (instanceSlot() && instanceSlot()->servesContext(context)) return instanceSlot();
    }
    // The constructor is private, so std::make_shared cannot reach it.
    auto manager = std::shared_ptr<VNHPlayerManager>(new VNHPlayerManager());
    manager->context_ = context;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        // Published before start(), so a playerManager() call made on the main thread during the
        // set-up finds this instance instead of starting a second one. The lock is already
        // released when start() runs, as such a call takes it again.
        instanceSlot() = manager;
    }
    // Other threads that find the instance now wait on the main thread for
    // their lookups, so nothing is answered before the set-up has saved.
    manager->start();
    return manager;
}

void VNHPlayerManager::resetSharedInstance() {
    // Declared before the lock, so it is destroyed after the unlock: a manager whose last
    // reference this is does not run its destructor under the mutex.
    std::shared_ptr<VNHPlayerManager> old;
    std::lock_guard<std::mutex> lock(instanceMutex());
    std::swap(old, instanceSlot());
}

bool VNHPlayerManager::servesContext(const std::shared_ptr<platform::ManagedObjectContext>& context) const {
    // An expired context locks to nullptr, so it matches only when the store has no context
    // either.
    return context_.lock() == context;
}

// Needs a shared_ptr to own the manager already, since shared_from_this() throws without one; that
// is why this work is not in the constructor.
void VNHPlayerManager::start() {
    orderedComputerPlayers_.clear();
    generateComputerPlayers();
    addMePlayer();
    addRandomOnlineOpponentPlayer();
    // Saving gives the new records their transients: the personas their behaviours.
    VNHGameStore::gameStore()->saveChanges();

    std::weak_ptr<VNHPlayerManager> weakSelf = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(std::shared_ptr<const void>(shared_from_this())),
        DWKGKCachedPlayerPhotoDidChangeNotification, nullptr, [weakSelf](const platform::Notification& notification) {
            if (auto self = weakSelf.lock()) self->cachedPlayerPhotoDidChange(notification);
        });
}

void VNHPlayerManager::generateComputerPlayers() {
    for (const auto& persona : kPersonas) {
        auto player = playerForPlayerID(persona.playerID);
        // A persona already stored is taken as it is. If the insertion fails the persona is
        // skipped, and the ordered list is then shorter than the table.
        if (!player) {
            player = freshlyInsertedPlayer();
            if (!player) continue;
            player->setName(persona.name);
            player->setPlayerID(persona.playerID);
        }
        orderedComputerPlayers_.push_back(player);
    }
}

void VNHPlayerManager::addMePlayer() {
    if (playerForPlayerID(VNHPlayerIDMe)) return;
    auto player = freshlyInsertedPlayer();
    if (!player) return;
    player->setName(localized("LOCAL_PLAYER_NAME"));
    // The id is set before level and skill, because those two are written through to the
    // statistics record kept for this player.
    player->setPlayerID(VNHPlayerIDMe);
    player->setCurrentLevel(1);
    player->setCurrentSkill(0.0);
}

void VNHPlayerManager::addRandomOnlineOpponentPlayer() {
    if (playerForPlayerID(VNHPlayerIDRandomOnlineOpponent)) return;
    auto player = freshlyInsertedPlayer();
    if (!player) return;
    player->setName("Auto-Match");
    player->setPlayerID(VNHPlayerIDRandomOnlineOpponent);
    player->setCurrentLevel(1);
    player->setCurrentSkill(0.0);
}

// --- Class operations ---

std::string VNHPlayerManager::localPlayerID() {
    const auto gameCenter = VNHGameCenterServices::shared();
    // Being signed in is not enough: an empty id falls through to the last known player. Signed in
    // as "G:7" the answer is "G:7", without the "L" that myPlayer() puts in front for its record.
    if (gameCenter->isLocalPlayerAuthenticated()) {
        const std::string id = gameCenter->localPlayerID();
        if (!id.empty()) return id;
    }
    const std::string mostRecent = gameCenter->mostRecentLocalCachedPlayerID();
    if (!mostRecent.empty()) return mostRecent;
    return VNHPlayerIDMe;
}

std::shared_ptr<VNHPlayer> VNHPlayerManager::freshlyInsertedPlayer() {
    auto context = storeContext();
    if (!context) return nullptr;
    return context->insert<VNHPlayer>(VNHPlayer::kEntityName);
}

namespace {

std::shared_ptr<VNHPlayer> ensuredPlayerForCachedPlayer(const std::string& playerID,
                                                        const VNHCachedGameCenterPlayer& cachedPlayer) {
    auto player = VNHPlayerManager::playerManager()->playerForPlayerID(playerID);
    if (!player) {
        player = VNHPlayerManager::freshlyInsertedPlayer();
        if (!player) return nullptr;
        player->setPlayerID(playerID);
    }
    // Name and photo are overwritten on an existing record too, so a changed alias arrives here;
    // the id is written only on insertion.
    player->setName(cachedPlayer.alias());
    player->setAvatarImage(cachedPlayer.avatarImage());
    return player;
}

}  // namespace

std::shared_ptr<VNHPlayer> VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(
    const VNHCachedGameCenterPlayer& cachedPlayer) {
    return ensuredPlayerForCachedPlayer(localRecordID(cachedPlayer.playerID()), cachedPlayer);
}

std::shared_ptr<VNHPlayer> VNHPlayerManager::playerWithDWKGKCachedPlayer(const VNHCachedGameCenterPlayer& cachedPlayer) {
    return ensuredPlayerForCachedPlayer(cachedPlayer.playerID(), cachedPlayer);
}

std::shared_ptr<VNHPlayer> VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID(const std::string& gameCenterID) {
    // An existing record is returned before any placeholder is set, so a name and photo already
    // loaded are not lost.
    if (auto player = playerManager()->playerForPlayerID(gameCenterID)) return player;
    auto player = freshlyInsertedPlayer();
    if (!player) return nullptr;
    player->setPlayerID(gameCenterID);
    player->setName(localized("PLAYER_MANAGER_UNKOWN_GC_PLAYER_NAME"));
    player->setAvatarImage(VNHPlayerAvatarOnlineOpponentUnknown);
    return player;
}

void VNHPlayerManager::configurePlayerStats(VNHPlayerStats& stats, const std::string& playerID) {
    // Ids are compared whole: "AI:M2" starts at level 5 with skill 0.57, while "LG:7" or "G:7"
    // matches nothing and ends at the unknown status below, with level and skill left untouched.
    for (const auto& persona : kPersonas) {
        if (playerID == persona.playerID) {
            stats.setCurrentLevel(persona.level);
            stats.setCurrentSkill(persona.skill);
            return;
        }
    }
    if (playerID == VNHPlayerIDMe) {
        stats.setCurrentLevel(1);
        stats.setCurrentSkill(0.0);
        return;
    }
    stats.setPlayerStatsStatus(PlayerStatsStatusUnknown);
}

// --- Lookups ---

std::shared_ptr<VNHPlayer> VNHPlayerManager::playerForPlayerID(const std::string& playerID) {
    std::shared_ptr<VNHPlayer> player;
    // The block may capture the caller's locals by reference because this call returns only after
    // it has run. An expired context leaves the result nullptr.
    DWK_performBlockOnMainQueueAndWait([this, &player, &playerID] {
        auto context = context_.lock();
        if (!context) return;
        platform::FetchRequest request(VNHPlayer::kEntityName);
        request.predicate = platform::Predicate::format("playerID = %@", {playerID});
        platform::Error error;
        auto objects = context->executeFetchRequest(request, &error);
        // No result object means the fetch failed, which is logged; an empty result just means
        // that no record has the id, and passes silently.
        if (!objects) {
            platform::logf("%s Unresolved error %@, %@", kPlayerForPlayerID, error.description(), error.userInfo);
            return;
        }
        // Duplicates are reported but not removed. The request sets no sort order, so which of
        // them comes first is not determined here.
        if (objects->size() >= 2) {
            platform::logf("%s warning, found %lu objects for playerIdentifier:%@", kPlayerForPlayerID,
                           (unsigned long)objects->size(), playerID);
        }
        if (!objects->empty()) player = std::dynamic_pointer_cast<VNHPlayer>(objects->front());
    });
    return player;
}

// A missing record falls through just like a missing id. Signed in as "G:7", it looks for "LG:7",
// then for "L" plus the last known id, and finally for "ME:1".
std::shared_ptr<VNHPlayer> VNHPlayerManager::myPlayer() {
    const auto gameCenter = VNHGameCenterServices::shared();
    if (gameCenter->isLocalPlayerAuthenticated()) {
        const std::string id = gameCenter->localPlayerID();
        if (!id.empty())
            if (auto player = playerForPlayerID(localRecordID(id))) return player;
    }
    const std::string mostRecent = gameCenter->mostRecentLocalCachedPlayerID();
    if (!mostRecent.empty())
        if (auto player = playerForPlayerID(localRecordID(mostRecent))) return player;
    return playerForPlayerID(VNHPlayerIDMe);
}

std::shared_ptr<VNHPlayer> VNHPlayerManager::myGameCenterPlayer() {
    const auto gameCenter = VNHGameCenterServices::shared();
    if (gameCenter->isLocalPlayerAuthenticated()) {
        const std::string id = gameCenter->localPlayerID();
        if (!id.empty())
            if (auto player = playerForPlayerID(id)) return player;
    }
    const std::string mostRecent = gameCenter->mostRecentLocalCachedPlayerID();
    // Unlike myPlayer() there is no fall back to "ME:1", because the offline player has no Game
    // Center identity.
    if (mostRecent.empty()) return nullptr;
    return playerForPlayerID(mostRecent);
}

std::shared_ptr<VNHPlayer> VNHPlayerManager::randomOnlineOpponentPlayer() {
    return playerForPlayerID(VNHPlayerIDRandomOnlineOpponent);
}

// --- Merging and photos ---

void VNHPlayerManager::upmergePlayersFromOfflinePlayerToCurrentPlayer() {
    for (const auto& persona : orderedComputerPlayers_) {
        persona->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer();
        // Looked up anew for each persona; without a local record only the pairing merge is left
        // out, and the persona's own statistics are still merged.
        if (auto me = myPlayer()) me->upmergePairingStatsAgainstPlayerID(persona->playerID());
    }
}

void VNHPlayerManager::cachedPlayerPhotoDidChange(const platform::Notification& notification) {
    // The poster is alive only while it posts: take what is needed now.
    const auto* cachedPlayer = static_cast<const VNHCachedGameCenterPlayer*>(notification.object);
    if (!cachedPlayer) return;
    const std::string playerID = cachedPlayer->playerID();
    const std::string avatarImage = cachedPlayer->avatarImage();
    std::weak_ptr<VNHPlayerManager> weakSelf = weak_from_this();
    // The strings are captured by value because the block can run after the poster's object is
    // gone, and the weak pointer keeps a waiting block from prolonging the manager's life. A photo
    // for "G:7" goes to the records "G:7" and "LG:7"; one that does not exist is not created.
    DWK_performBlockOnMainThreadIsAsynchronous([weakSelf, playerID, avatarImage] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto player = self->playerForPlayerID(playerID)) player->setAvatarImage(avatarImage);
        // The local player's own record ("L" + id) shows the same photo; on a
        // first start it arrives after sign-in made that record.
        if (auto local = self->playerForPlayerID(localRecordID(playerID))) local->setAvatarImage(avatarImage);
    });
}
