// The friends of the new-game screen come from the player cache of the Game
// Center manager (players, photos, the local player's friend list, refreshed
// by the manager after each sign-in), read by the screen through
// VNHNewGameServices.
//
// Main thread.
#pragma once

#include <memory>

class VNHGameCenterManager;
class VNHGameCenterPlayerCache;
class VNHNewGameServices;

// Makes the manager's friends the friends source of `services` (the shared
// manager makes its player cache itself, on the run loop). Returns the
// manager's cache, null until it is made.
std::shared_ptr<VNHGameCenterPlayerCache> VNHInstallGameCenterFriends(
    const std::shared_ptr<VNHGameCenterManager>& manager, const std::shared_ptr<VNHNewGameServices>& services);
