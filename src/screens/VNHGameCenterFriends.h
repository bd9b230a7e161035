// The friends of the new-game screen come from the app's player cache: one
// cache per Game Center manager, fed by the manager's game service session
// (players, photos, the local player's friend list), refreshed by the manager
// after each sign-in, and read by the screen through VNHNewGameServices.
//
// Main thread.
#pragma once

#include <memory>

class VNHGameCenterManager;
class VNHGameCenterPlayerCache;
class VNHNewGameServices;

// Makes the cache, gives it to the manager's hooks (friend list after a
// sign-in, players of matches) and makes it the friends source of `services`.
// Call before the manager's sign-in completes. Returns the cache.
std::shared_ptr<VNHGameCenterPlayerCache> VNHInstallGameCenterFriends(
    const std::shared_ptr<VNHGameCenterManager>& manager, const std::shared_ptr<VNHNewGameServices>& services);
