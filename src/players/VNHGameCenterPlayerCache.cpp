/*
 * Keeps a table of players by id, fills it from the service or from disk, and builds the sorted
 * friend list from it. A request filters out the ids already known, the loader fetches the rest,
 * and processing turns the answer into table entries, player records and a notification. The
 * friend list holds only ids; its players are looked up in the same table when the list is asked
 * for, and the built list is kept until new players or new friend ids arrive. A mutex guards the
 * table alone.
 */
#include "players/VNHGameCenterPlayerCache.h"

#include <algorithm>
#include <strings.h>

#include "platform/base/Dispatch.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "players/VNHPlayerManager.h"

VNHGameCenterPlayerCache::VNHGameCenterPlayerCache(PlayersLoader playersLoader, FriendsLoader friendsLoader,
                                                   std::function<bool()> isAuthenticated, const void* notificationSender)
    : playersLoader_(std::move(playersLoader)),
      friendsLoader_(std::move(friendsLoader)),
      isAuthenticated_(std::move(isAuthenticated)),
      sender_(notificationSender) {}

VNHGameCenterPlayerCache::~VNHGameCenterPlayerCache() {
    // The timer's callback holds only a weak pointer, but a pending retry would otherwise stay
    // scheduled after the cache is gone.
    if (friendsRetry_) friendsRetry_->invalidate();
}

// Answers at once in either case: with the stored record, or with an intermediate player while the
// load started here is still under way. The full record comes later through processLoadedPlayers.
std::shared_ptr<VNHPlayer> VNHGameCenterPlayerCache::ensuredPlayerForGameCenterID(const std::string& gameCenterID) {
    if (auto record = VNHPlayerManager::playerManager()->playerForPlayerID(gameCenterID)) return record;
    cachePlayerInformationForPlayerIDs({gameCenterID});
    return VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID(gameCenterID);
}

void VNHGameCenterPlayerCache::cachePlayerInformationForPlayerIDs(const std::vector<std::string>& ids) {
    std::vector<std::string> missing;
    {
        // The lock ends with this block, before the loader is called. A loader that answers at
        // once would reach processLoadedPlayers on this thread, which takes the same non-recursive
        // mutex and would deadlock.
        std::lock_guard guard(lock_);
        // A player known without a photo and none on its way (his photo file
        // went, or a run ended before it came) is asked for again: the
        // answer brings the photo.
        for (const auto& id : ids) {
            auto it = cachedGameCenterPlayers_.find(id);
            if (it == cachedGameCenterPlayers_.end() || it->second->awaitsPhotoLoad()) missing.push_back(id);
        }
    }
    if (missing.empty()) return;
    // A load under way does not keep the cache alive; an answer that comes too late is dropped.
    // This needs the cache to be owned by a shared_ptr, as the weak pointer is empty otherwise and
    // every answer would be ignored.
    std::weak_ptr<VNHGameCenterPlayerCache> weak = weak_from_this();
    playersLoader_(missing, [weak](std::vector<std::shared_ptr<DWKGKPlayerSource>> players,
                                   std::optional<platform::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        // With an error, players delivered beside it are ignored too. Otherwise ten players are
        // processed on the thread the answer came on, and eleven go to a background queue.
        if (error) {
            platform::logf("Error fetching players: %@", error->localizedDescription());
            return;
        }
        // Reading and writing dozens of small files must not hold up the screen.
        if (players.size() >= kBackgroundProcessingThreshold)
            platform::dispatch::asyncGlobal([self, players] { self->processLoadedPlayers(players); });
        else
            self->processLoadedPlayers(players);
    });
}

void VNHGameCenterPlayerCache::processLoadedPlayers(const std::vector<std::shared_ptr<DWKGKPlayerSource>>& players) {
    bool anyNew = false;
    for (const auto& player : players) {
        if (!player) continue;
        std::shared_ptr<DWKGKCachedPlayer> known;
        {
            std::lock_guard guard(lock_);
            auto it = cachedGameCenterPlayers_.find(player->playerID());
            if (it != cachedGameCenterPlayers_.end()) known = it->second;
        }
        // A known entry is updated in place, so holders of the pointer see the new data. It does
        // not count as new and posts no notification by itself.
        if (known) {
            known->updateWithGKPlayer(player);
            continue;
        }
        auto entry = DWKGKCachedPlayer::initWithGKPlayer(player);
        {
            std::lock_guard guard(lock_);
            cachedGameCenterPlayers_[player->playerID()] = entry;
        }
        anyNew = true;
        // Player records belong to the main thread, while this loop may run on a background queue.
        platform::dispatchAsyncMain([entry] { VNHPlayerManager::playerWithDWKGKCachedPlayer(*entry); });
    }
    if (!anyNew) return;
    std::weak_ptr<VNHGameCenterPlayerCache> weak = weak_from_this();
    // Queued after the record blocks above, so that observers find the new records. One
    // notification covers the whole batch.
    platform::dispatchAsyncMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        // A new player may be a friend who was left out when the list was last built.
        self->cachedFriendsArray_.reset();
        platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerDidReceiveNewPlayersNotification,
                                                           self->sender_);
    });
}

std::shared_ptr<DWKGKCachedPlayer> VNHGameCenterPlayerCache::cachedPlayerForPlayerID(const std::string& playerID) {
    {
        std::lock_guard guard(lock_);
        auto it = cachedGameCenterPlayers_.find(playerID);
        if (it != cachedGameCenterPlayers_.end()) return it->second;
    }
    // An empty id is never looked up on disk.
    if (playerID.empty()) return nullptr;
    auto fromDisk = DWKGKCachedPlayer::mostRecentCachedPlayerForGameCenterID(playerID);
    if (!fromDisk) return nullptr;
    std::lock_guard guard(lock_);
    // The lock was released during the disk read, so another thread may have added this player
    // meanwhile. emplace then keeps that entry and returns it, and both callers share one object.
    return cachedGameCenterPlayers_.emplace(playerID, fromDisk).first->second;
}

void VNHGameCenterPlayerCache::refreshFriendListWithCompletionHandler(std::function<void(bool success)> completion) {
    // A refresh replaces a waiting retry, so the two do not both ask the service.
    if (friendsRetry_) friendsRetry_->invalidate();
    // Nobody signed in yet (the list kept from before shows meanwhile): the
    // sign-in asks for the friends once it is through.
    if (isAuthenticated_ && !isAuthenticated_()) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<VNHGameCenterPlayerCache> weak = weak_from_this();
    friendsLoader_([weak, completion](std::vector<std::string> ids, std::optional<platform::Error> error) {
        platform::dispatchAsyncMain([weak, completion, ids, error] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                platform::logf("%s failed to fetch friends:%@",
                               "-[VNHGameCenterManager refreshFriendListWithCompletionHandler:]_block_invoke",
                               error->localizedDescription());
                // Retries only while someone is signed in; without an isAuthenticated function
                // there is no retry, though the first attempt does go ahead.
                if (self->isAuthenticated_ && self->isAuthenticated_()) {
                    if (self->friendsRetry_) self->friendsRetry_->invalidate();
                    self->friendsRetry_ = platform::RunLoop::main().scheduleTimer(
                        kFriendsRetryDelay, false, [weak](platform::Timer&) {
                            // The retry passes no completion, because the caller is told of the
                            // failure below and must not be called a second time.
                            if (auto again = weak.lock()) again->refreshFriendListWithCompletionHandler(nullptr);
                        });
                }
                if (completion) completion(false);
                return;
            }
            self->recordAndPrefetchFriendsForPlayerIDs(ids);
            if (completion) completion(true);
        });
    });
}

void VNHGameCenterPlayerCache::recordAndPrefetchFriendsForPlayerIDs(const std::vector<std::string>& ids) {
    cachePlayerInformationForPlayerIDs(ids);
    friendIDs_ = ids;
    cachedFriendsArray_.reset();
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerDidUpdateFriendListNotification, sender_);
}

std::vector<std::shared_ptr<DWKGKCachedPlayer>> VNHGameCenterPlayerCache::cachedFriends() {
    // The optional tells a list that was built and came out empty from one not built yet, so
    // having no friends does not cause a rebuild on each call.
    if (cachedFriendsArray_) return *cachedFriendsArray_;
    std::vector<std::shared_ptr<DWKGKCachedPlayer>> friends;
    for (const auto& id : friendIDs_)
        if (auto player = cachedPlayerForPlayerID(id)) friends.push_back(player);
    // Aliases that differ only in case, such as "bob" and "Bob", compare equal and keep the order
    // of the friend ids.
    std::stable_sort(friends.begin(), friends.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a->alias().c_str(), b->alias().c_str()) < 0;
    });
    cachedFriendsArray_ = friends;
    return friends;
}
