// The manager's companions for the app's own manager: the cache of Game
// Center players and friends, the achievements' way to the service, the
// leaderboard scores (reported after every game, loaded and adopted once per
// sign-in) and the achievement check of every finished game.
#include <memory>

#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/Player.h"
#include "platform/ui/Image.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameCenterPlayerCache.h"
#include "players/VNHGameKitAchievementGameCenter.h"
#include "players/VNHLeaderboardReconciler.h"
#include "players/VNHLevelAchievementsCalculator.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

namespace gk = platform::gamekit;

namespace {

// Adapts a GameKit player to the interface the player cache reads. It shares ownership of the
// player and asks it for id and alias at each call, so both follow whatever the GameKit object
// holds at that moment.
class GameKitPlayerSource : public DWKGKPlayerSource {
public:
    explicit GameKitPlayerSource(std::shared_ptr<gk::Player> player) : player_(std::move(player)) {}
    std::string playerID() const override { return player_->playerID(); }
    std::string alias() const override { return player_->alias(); }
    void loadSmallPhoto(PhotoCompletion completion) override {
        // Paired with the Ended in the callback, which goes out before completion, so that the
        // load no longer counts when the receiver starts further work. A failed load takes the
        // same path and passes its error on.
        VNHNetworkActivityBegan();
        player_->loadPhotoForSize(gk::Player::PhotoSizeSmall,
                                  [completion](platform::ui::ImageRef photo, std::optional<platform::Error> error) {
                                      VNHNetworkActivityEnded();
                                      completion(std::move(photo), std::move(error));
                                  });
    }

private:
    std::shared_ptr<gk::Player> player_;
};

// The service's achievements, with their loads shown by the network indicator.
class CountedAchievementGameCenter : public VNHGameKitAchievementGameCenter {
public:
    void setNetworkActivityIndicatorVisible(bool visible) override {
        VNHAppDelegateServices::shared()->setNetworkActivityIndicatorVisible(visible);
    }
};

// What the player records ask: cached players from the manager's cache, level
// goals and progress from the achievement manager.
class ManagerPlayerServices : public VNHPlayerGameCenterServices {
public:
    // Holds the cache weakly and locks it anew for each call, because this object goes into a
    // shared slot and could outlive the manager that owns the cache. Once the cache is gone,
    // lookups answer nullptr and requests to cache players do nothing.
    explicit ManagerPlayerServices(std::weak_ptr<VNHGameCenterPlayerCache> cache) : cache_(std::move(cache)) {}
    std::shared_ptr<VNHCachedGameCenterPlayer> cachedPlayerForPlayerID(const std::string& playerID) const override {
        auto cache = cache_.lock();
        return cache ? cache->cachedPlayerForPlayerID(playerID) : nullptr;
    }
    void cachePlayerInformationForPlayerIDs(const std::vector<std::string>& playerIDs) override {
        if (auto cache = cache_.lock()) cache->cachePlayerInformationForPlayerIDs(playerIDs);
    }
    // A level for which the achievement manager has no list and one with an empty list look the
    // same to the caller: both give an empty vector.
    std::vector<std::string> achievementIdentifiersForLevelIndex(uint64_t levelIndex) const override {
        return VNHAchievementManager::achievementManager()->achievementIdentifiersForLevelIndex(levelIndex).value_or(
            std::vector<std::string>{});
    }
    double progressOfAchievementIdentifier(const std::string& identifier) const override {
        return VNHAchievementManager::achievementManager()->progressOfAchievementIdentifier(identifier);
    }
    void revealHiddenAchievementByAchievementIdentifier(const std::string& identifier) override {
        VNHAchievementManager::achievementManager()->revealHiddenAchievementByAchievementIdentifier(identifier);
    }

private:
    std::weak_ptr<VNHGameCenterPlayerCache> cache_;
};

}  // namespace

// Builds the player cache from three closures over the session, registers the shared services that
// read it, then fills hooks_, through which the rest of the manager reaches players, achievements
// and leaderboards. gameCenterManager() runs this ahead of start(), because start() looks up the
// remembered player through those services and handleSignIn() uses the hooks. An empty scoreLoader
// selects the GameKit one.
void VNHGameCenterManager::installPlayerCompanions(VNHLeaderboardReconciler::ScoreLoader scoreLoader) {
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    // The companions live as long as the manager, which owns the session;
    // they hold it weakly, as their last owner may be a worker thread.
    std::weak_ptr<gk::GameKitSession> session = session_;
    const platform::Error gone{gk::kGameKitErrorDomain, 6, {}};
    auto playersLoader = [session, gone](const std::vector<std::string>& ids,
                                         std::function<void(std::vector<std::shared_ptr<DWKGKPlayerSource>>,
                                                            std::optional<platform::Error>)> completion) {
        auto live = session.lock();
        // A session that is gone still gets the completion called, at once and without players, so
        // that nobody waits for an answer in vain. No Began has been sent at this point, so no
        // Ended is owed.
        if (!live) return completion({}, gone);
        VNHNetworkActivityBegan();
        gk::Player::loadPlayersForIdentifiers(
            ids,
            [completion](std::vector<std::shared_ptr<gk::Player>> players, std::optional<platform::Error> error) {
                VNHNetworkActivityEnded();
                std::vector<std::shared_ptr<DWKGKPlayerSource>> sources;
                // Null entries are dropped, so the result can be shorter than ids: three ids with
                // one null player give two sources. Match the results by playerID, not by
                // position.
                for (auto& player : players)
                    if (player) sources.push_back(std::make_shared<GameKitPlayerSource>(std::move(player)));
                completion(std::move(sources), std::move(error));
            },
            live);
    };
    auto friendsLoader = [session, gone](
                             std::function<void(std::vector<std::string>, std::optional<platform::Error>)> completion) {
        auto live = session.lock();
        if (!live) return completion({}, gone);
        VNHNetworkActivityBegan();
        live->localPlayer()->loadFriendsWithCompletionHandler(
            [completion](std::vector<std::string> ids, std::optional<platform::Error> error) {
                VNHNetworkActivityEnded();
                completion(std::move(ids), std::move(error));
            });
    };
    auto isAuthenticated = [session] {
        auto live = session.lock();
        return live && live->localPlayer()->isAuthenticated();
    };
    playerCache_ = std::make_shared<VNHGameCenterPlayerCache>(playersLoader, friendsLoader, isAuthenticated,
                                                              notificationSender());
    // Needs the playerCache_ made just above. The services keep a weak reference to it, and one
    // taken from an empty pointer would find no players later either.
    VNHPlayerGameCenterServices::setShared(std::make_shared<ManagerPlayerServices>(playerCache_));
    // Before the achievement manager is first made (at the sign-in, or by the
    // first finished game): its progress goes to the service from then on.
    VNHAchievementManager::setGameCenter(std::make_shared<CountedAchievementGameCenter>());
    scoreLoader_ = scoreLoader ? std::move(scoreLoader) : VNHGameKitAchievementGameCenter::scoreLoader();

    hooks_.cachedPlayerForLocalPlayer = [weak](const std::string&, const std::string&) {
        auto self = weak.lock();
        return std::static_pointer_cast<VNHCachedGameCenterPlayer>(DWKGKCachedPlayer::initWithGKPlayer(
            std::make_shared<GameKitPlayerSource>(self->session()->localPlayer())));
    };
    hooks_.debugResetAllAchievements = [] { VNHAchievementManager::achievementManager()->debugResetAllAchievements(); };
    hooks_.achievementManager = [] { VNHAchievementManager::achievementManager(); };
    hooks_.upmergeAchievementsFromOfflinePlayerToCurrentPlayer = [] {
        VNHAchievementManager::achievementManager()->upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
    };
    hooks_.forgetLastUsedGameCenterID = [] { VNHAchievementManager::achievementManager()->forgetLastUsedGameCenterID(); };
    // This hook and those below capture the manager weakly, since hooks_ is the manager's own
    // member: a strong capture would make it own itself, and its destructor, which calls stop(),
    // would not run.
    hooks_.refreshFriendList = [weak] {
        if (auto self = weak.lock()) self->refreshFriendListWithCompletionHandler({});
    };
    hooks_.cachePlayerInformationForPlayerIDs = [weak](const std::vector<std::string>& ids) {
        if (auto self = weak.lock(); self && self->playerCache_) self->playerCache_->cachePlayerInformationForPlayerIDs(ids);
    };
    // Called after every refresh whose list is taken in, so the two done flags are what keeps
    // scores from loading again each time. handleSignIn() clears them. Each record has its own
    // flag, so one can be finished while the other is tried again at the next refresh.
    hooks_.loadLeaderboardScoresIfNeeded = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto players = VNHPlayerManager::playerManager();
        if (!players) return;
        if (!self->localGamesScoreUpdateDone_)
            if (auto me = players->myPlayer()) self->loadAllLeaderboardScoresForPlayer(me, true);
        if (auto online = players->myGameCenterPlayer(); online && !self->onlineGamesScoreUpdateDone_)
            self->loadAllLeaderboardScoresForPlayer(online, false);
    };
    achievementsInstalled_ = true;
}

void VNHGameCenterManager::refreshFriendListWithCompletionHandler(std::function<void(bool success)> completion) {
    // Without a cache the answer is false at once. The completion may be empty, as the friend-list
    // hook and the friends notification pass none.
    if (!playerCache_) {
        if (completion) completion(false);
        return;
    }
    playerCache_->refreshFriendListWithCompletionHandler(std::move(completion));
}

std::vector<std::string> VNHGameCenterManager::friendIDsForCurrentPlayer() const {
    return playerCache_ ? playerCache_->friendIDsForCurrentPlayer() : friendIDsForCurrentPlayer_;
}

std::vector<std::shared_ptr<DWKGKCachedPlayer>> VNHGameCenterManager::cachedFriends() {
    return playerCache_ ? playerCache_->cachedFriends() : std::vector<std::shared_ptr<DWKGKCachedPlayer>>{};
}

void VNHGameCenterManager::reportScore(int64_t value, uint64_t context, const std::string& category) {
    // Signed out, the score is dropped here rather than kept for a later sign-in.
    if (!isLocalPlayerAuthenticated()) return;
    VNHGameKitAchievementGameCenter::reportScore(value, context, category, [](bool visible) {
        VNHAppDelegateServices::shared()->setNetworkActivityIndicatorVisible(visible);
    });
}

std::optional<std::vector<std::string>> VNHGameCenterManager::checkForAchievementsForFinishedGameState(
    VNHGameState& gameState) {
    // nullopt says that no check was made because the companions are not installed, which a caller
    // can tell apart from a check that returned an empty list.
    if (!achievementsInstalled_) return std::nullopt;
    return VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(gameState);
}

bool VNHGameCenterManager::upmergeLocalOfflinePlayerIfNecessary() {
    if (!isLocalPlayerAuthenticated()) return false;
    auto me = VNHPlayerManager::playerManager()->myPlayer();
    return me && me->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer();
}

// Fetches one record's scores through the reconciler and adopts the result on the main thread.
// localRecord selects which done flag is set and whether offline statistics are merged in
// afterwards. The callbacks own the record, so it lives until the answer is handled, but they do
// not keep the manager alive.
void VNHGameCenterManager::loadAllLeaderboardScoresForPlayer(const std::shared_ptr<VNHPlayer>& record, bool localRecord) {
    if (!isLocalPlayerAuthenticated() || !record || !scoreLoader_) return;
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    // The reconciler reads the record's local skill here, on the main thread;
    // its completion may come on any thread, so the adoption goes to the main
    // thread, where the records live.
    VNHLeaderboardReconciler::start(
        *record, scoreLoader_,
        [weak, record, localRecord](bool forced, std::optional<VNHGameStateSerializationPlayerStats> stats,
                                    std::map<std::string, VNHLoadedScore>) {
            platform::performOnMainOrPost([weak, record, localRecord, forced, stats] {
                auto self = weak.lock();
                if (!self) return;
                auto& done = localRecord ? self->localGamesScoreUpdateDone_ : self->onlineGamesScoreUpdateDone_;
                // Refreshes can start a second load before the first has answered. The first to
                // finish sets the flag, and the later answer stops here instead of being adopted
                // twice.
                if (done) return;
                if (!stats) {
                    // Without statistics there is nothing to adopt. An unforced answer still
                    // counts as done, while a forced one leaves the flag down, so the next refresh
                    // loads again.
                    done = !forced;
                    return;
                }
                record->handleGlobalPartOfGameStateStatSerialization(*stats, forced);
                // Comes after the service's figures are adopted, so that the merge works on top of
                // them. The scores are sent again just when the merge reports a change, and the
                // short circuit keeps the online record out of it altogether.
                if (localRecord && self->upmergeLocalOfflinePlayerIfNecessary())
                    record->scorePlayerStats(record->ensuredPlayerStatsRecord());
                done = true;
            });
        });
}
