/*
 * Connects the new-game screen's friend list to the Game Center manager through two closures, one
 * that copies the cached friends into a list and one that asks for a refresh. Both hold the
 * manager weakly, so the services do not keep it alive.
 */
#include "screens/VNHGameCenterFriends.h"

#include "online/VNHGameCenterManager.h"
#include "players/DWKGKCachedPlayer.h"
#include "screens/VNHNewGameServices.h"

std::shared_ptr<VNHGameCenterPlayerCache> VNHInstallGameCenterFriends(
    const std::shared_ptr<VNHGameCenterManager>& manager, const std::shared_ptr<VNHNewGameServices>& services) {
    if (!manager) return nullptr;
    if (services) {
        // Asked lazily: the shared manager makes its cache on the run loop.
        std::weak_ptr<VNHGameCenterManager> weak = manager;
        services->setFriendsSource(
            [weak] {
                std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> friends;
                if (auto self = weak.lock())
                    for (auto& cached : self->cachedFriends()) friends.push_back(std::move(cached));
                return friends;
            },
            [weak](std::function<void(bool success)> completion) {
                // When the manager is gone the completion still gets its answer, false, so a
                // caller waiting for the refresh is not left hanging.
                if (auto self = weak.lock())
                    self->refreshFriendListWithCompletionHandler(std::move(completion));
                else if (completion)
                    completion(false);
            });
    }
    return manager->playerCache();
}
