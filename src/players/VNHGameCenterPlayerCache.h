// The Game Center players known in this run, and the local player's friends:
// players not cached yet are loaded from the service (large loads are
// processed off the main thread), any id is answered with a cached player from
// the table or from disk, and the friend list is loaded after each sign-in and
// retried every 30 s while it fails. The Game Center manager owns one and
// calls it; the service is reached through the two loaders it is given.
//
// Threads: the table is guarded (any thread); friend lists, notifications and
// player records on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/RunLoop.h"
#include "players/DWKGKCachedPlayer.h"

inline constexpr const char* VNHGameCenterManagerDidReceiveNewPlayersNotification =
    "VNHGameCenterManagerDidReceiveNewPlayersNotification";
inline constexpr const char* VNHGameCenterManagerDidUpdateFriendListNotification =
    "VNHGameCenterManagerDidUpdateFriendListNotification";

class VNHPlayer;

class VNHGameCenterPlayerCache : public std::enable_shared_from_this<VNHGameCenterPlayerCache> {
public:
    // Completions on any thread.
    using PlayersLoader = std::function<void(
        const std::vector<std::string>& ids,
        std::function<void(std::vector<std::shared_ptr<DWKGKPlayerSource>>, std::optional<platform::Error>)>)>;
    using FriendsLoader = std::function<void(std::function<void(std::vector<std::string>, std::optional<platform::Error>)>)>;
    static constexpr size_t kBackgroundProcessingThreshold = 11;
    static constexpr double kFriendsRetryDelay = 30.0;

    // `notificationSender` is the object the notifications are posted with;
    // `isAuthenticated` tells whether a failed friend list is to be retried.
    VNHGameCenterPlayerCache(PlayersLoader playersLoader, FriendsLoader friendsLoader,
                             std::function<bool()> isAuthenticated, const void* notificationSender);
    ~VNHGameCenterPlayerCache();

    std::shared_ptr<VNHPlayer> ensuredPlayerForGameCenterID(const std::string& gameCenterID);
    void cachePlayerInformationForPlayerIDs(const std::vector<std::string>& ids);
    std::shared_ptr<DWKGKCachedPlayer> cachedPlayerForPlayerID(const std::string& playerID);
    void refreshFriendListWithCompletionHandler(std::function<void(bool success)> completion);
    void recordAndPrefetchFriendsForPlayerIDs(const std::vector<std::string>& ids);
    // Sorted by alias, case-insensitively; players found neither in the table
    // nor on disk are left out.
    std::vector<std::shared_ptr<DWKGKCachedPlayer>> cachedFriends();
    const std::vector<std::string>& friendIDsForCurrentPlayer() const { return friendIDs_; }

private:
    void processLoadedPlayers(const std::vector<std::shared_ptr<DWKGKPlayerSource>>& players);

    PlayersLoader playersLoader_;
    FriendsLoader friendsLoader_;
    std::function<bool()> isAuthenticated_;
    const void* sender_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<DWKGKCachedPlayer>> cachedGameCenterPlayers_;
    std::vector<std::string> friendIDs_;
    std::optional<std::vector<std::shared_ptr<DWKGKCachedPlayer>>> cachedFriendsArray_;
    platform::TimerRef friendsRetry_;
};
