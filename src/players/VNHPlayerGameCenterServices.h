// What the player records ask of Game Center beyond the sign-in state (which
// VNHGameCenterServices answers): the Game Center players kept on disk, for
// names and photos, and the achievements whose goals make up the levels. The
// Game Center layer installs the real implementation; until then the stand-in
// knows no cached players and no achievement progress, so levels stay where
// they are and records keep the placeholder photo. Tests install fakes and put
// the previous one back.
//
// Threads: shared()/setShared() any thread; the operations on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Posted by the players' cache when a player's photo changed, on any thread,
// with the `VNHCachedGameCenterPlayer*` (as a pointer to that very type) as
// the notification's object.
inline constexpr const char* DWKGKCachedPlayerPhotoDidChangeNotification = "DWKGKCachedPlayerPhotoDidChangeNotification";

// A Game Center player as the players' cache keeps him (`DWKGKCachedPlayer`),
// as far as the player records need him. Read on the thread that hands it over.
class VNHCachedGameCenterPlayer {
public:
    virtual ~VNHCachedGameCenterPlayer() = default;

    // The bare Game Center id ("G:...").
    virtual std::string playerID() const = 0;
    // The name the player shows on Game Center.
    virtual std::string alias() const = 0;
    // The photo as an image reference (a bundle image name or a photo file's
    // path); empty when there is none.
    virtual std::string avatarImage() const = 0;
};

class VNHPlayerGameCenterServices {
public:
    virtual ~VNHPlayerGameCenterServices() = default;

    static std::shared_ptr<VNHPlayerGameCenterServices> shared();
    // nullptr puts the stand-in back. Returns the previous one.
    static std::shared_ptr<VNHPlayerGameCenterServices> setShared(std::shared_ptr<VNHPlayerGameCenterServices> services);

    // -[VNHGameCenterManager cachedPlayerForPlayerID:]: the cached player with
    // that bare id, or nullptr.
    virtual std::shared_ptr<VNHCachedGameCenterPlayer> cachedPlayerForPlayerID(const std::string& /*playerID*/) const {
        return nullptr;
    }

    // -[VNHGameCenterManager cachePlayerInformationForPlayerIDs:]: starts loading
    // the players not cached yet (their records get name and photo when they
    // arrive) and returns at once.
    virtual void cachePlayerInformationForPlayerIDs(const std::vector<std::string>& /*playerIDs*/) {}

    // -[VNHAchievementManager achievementIdentifiersForLevelIndex:]: the row of
    // the level table (three goals, then the level achievement); empty beyond
    // the last row.
    virtual std::vector<std::string> achievementIdentifiersForLevelIndex(uint64_t /*levelIndex*/) const { return {}; }
    // -[VNHAchievementManager progressOfAchievementIdentifier:]: percent, 0 when none.
    virtual double progressOfAchievementIdentifier(const std::string& /*identifier*/) const { return 0; }
    // -[VNHAchievementManager revealHiddenAchievementByAchievementIdentifier:].
    virtual void revealHiddenAchievementByAchievementIdentifier(const std::string& /*identifier*/) {}
};
