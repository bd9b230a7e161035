#include "screens/VNHGameCenterFriends.h"

#include "online/VNHGameCenterManager.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/Player.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameCenterPlayerCache.h"
#include "screens/VNHNewGameServices.h"

namespace {

// A player of the game service as the cache takes him.
class GameKitPlayerSource : public DWKGKPlayerSource {
public:
    explicit GameKitPlayerSource(std::shared_ptr<platform::gamekit::Player> player) : player_(std::move(player)) {}
    std::string playerID() const override { return player_->playerID(); }
    std::string alias() const override { return player_->alias(); }
    void loadSmallPhoto(PhotoCompletion completion) override {
        player_->loadPhotoForSize(platform::gamekit::Player::PhotoSizeSmall, std::move(completion));
    }

private:
    std::shared_ptr<platform::gamekit::Player> player_;
};

}  // namespace

std::shared_ptr<VNHGameCenterPlayerCache> VNHInstallGameCenterFriends(
    const std::shared_ptr<VNHGameCenterManager>& manager, const std::shared_ptr<VNHNewGameServices>& services) {
    if (!manager) return nullptr;
    std::weak_ptr<platform::gamekit::GameKitSession> weakSession = manager->session();
    auto playersLoader = [weakSession](const std::vector<std::string>& ids, auto completion) {
        auto session = weakSession.lock();
        if (!session) return completion({}, platform::Error{"VNHGameCenterFriends", 1, {}});
        platform::gamekit::Player::loadPlayersForIdentifiers(
            ids,
            [completion](std::vector<std::shared_ptr<platform::gamekit::Player>> players,
                         std::optional<platform::Error> error) {
                std::vector<std::shared_ptr<DWKGKPlayerSource>> sources;
                for (auto& player : players)
                    if (player) sources.push_back(std::make_shared<GameKitPlayerSource>(std::move(player)));
                completion(std::move(sources), std::move(error));
            },
            session);
    };
    auto friendsLoader = [weakSession](auto completion) {
        auto session = weakSession.lock();
        if (!session) return completion({}, platform::Error{"VNHGameCenterFriends", 1, {}});
        session->localPlayer()->loadFriendsWithCompletionHandler(std::move(completion));
    };
    auto isAuthenticated = [weakSession] {
        auto session = weakSession.lock();
        return session && session->localPlayer()->isAuthenticated();
    };
    auto cache = std::make_shared<VNHGameCenterPlayerCache>(std::move(playersLoader), std::move(friendsLoader),
                                                            std::move(isAuthenticated), manager->notificationSender());
    // The manager's hooks keep the cache for the manager's life.
    auto& hooks = manager->hooks();
    hooks.refreshFriendList = [cache] { cache->refreshFriendListWithCompletionHandler(nullptr); };
    hooks.cachePlayerInformationForPlayerIDs = [cache](const std::vector<std::string>& ids) {
        cache->cachePlayerInformationForPlayerIDs(ids);
    };
    if (services) {
        std::weak_ptr<VNHGameCenterPlayerCache> weakCache = cache;
        services->setFriendsSource(
            [weakCache] {
                std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> friends;
                if (auto c = weakCache.lock())
                    for (auto& player : c->cachedFriends()) friends.push_back(std::move(player));
                return friends;
            },
            [weakCache](std::function<void(bool)> completion) {
                if (auto c = weakCache.lock())
                    c->refreshFriendListWithCompletionHandler(std::move(completion));
                else if (completion)
                    completion(false);
            });
    }
    return cache;
}
