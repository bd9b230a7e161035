// One Game Center player kept on disk: id, alias and photo, so names and
// photos of opponents and friends survive restarts and offline use. The
// property list ("<md5 of id>.plist" under Library/DWKGKCachedPlayers) holds
// id, alias and the time of the last photo; the photo is a JPEG of the same
// name under Library/Caches/DWKGKCachedPlayers. A photo is fetched again when
// it is more than a day old or missing.
//
// Threads: any thread. Each entry guards its fields; every file write goes
// through the serial "writeAvatarImagesQueue", so writes of one player never
// interleave; the photo-change notification is posted on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/ui/Image.h"
#include "players/VNHPlayerGameCenterServices.h"

namespace platform::dispatch {
class SerialQueue;
}

// A player as the game service hands him over: id, alias, and his photo on request.
class DWKGKPlayerSource {
public:
    using PhotoCompletion = std::function<void(platform::ui::ImageRef photo, std::optional<platform::Error> error)>;
    virtual ~DWKGKPlayerSource() = default;
    virtual std::string playerID() const = 0;
    virtual std::string alias() const = 0;
    virtual void loadSmallPhoto(PhotoCompletion completion) = 0;
};

class DWKGKCachedPlayer : public VNHCachedGameCenterPlayer, public std::enable_shared_from_this<DWKGKCachedPlayer> {
public:
    static constexpr double kPhotoMaxAge = 86400;
    static constexpr const char* kDefaultAvatar = "AvatarUnknown_128.png";

    // From the property list on disk; nullptr when there is none readable.
    static std::shared_ptr<DWKGKCachedPlayer> mostRecentCachedPlayerForGameCenterID(const std::string& playerID);
    static platform::ui::ImageRef cachedAvatarImageForGameCenterID(const std::string& playerID);
    static std::shared_ptr<DWKGKCachedPlayer> initWithCacheDictionary(const platform::Value& dictionary);
    // From the service: the cached entry updated, or a new one written at once.
    static std::shared_ptr<DWKGKCachedPlayer> initWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& player);
    void updateWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& player);
    void tryToLoadPhotoWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& player);
    void setAvatarImage(platform::ui::ImageRef image);

    std::string playerID() const override;
    std::string alias() const override;
    // The photo file's path once a photo is known, else the default avatar's name.
    std::string avatarImage() const override;
    platform::ui::ImageRef avatarImageRef() const;
    std::optional<platform::Date> lastAvatarFetchDate() const;
    // No photo was ever received (or its file went), and none is on its way.
    bool awaitsPhotoLoad() const;
    std::string description() const;

    // Paths.
    static std::string cachedPlayersBasePath();
    static std::string cachedAvatarImagesBasePath();
    static std::string hashStringForUserID(const std::string& playerID);
    static std::string pathForCachedPlayerDictForID(const std::string& playerID);
    static std::string pathForCachedAvatarImageForID(const std::string& playerID);
    static platform::dispatch::SerialQueue& writeAvatarImagesOperationQueue();
    // Tests: the folders are found anew under the current app home.
    static void resetPathsForTesting();

    // Queues the property list's write (no atomic replace needed: one writer).
    void writeCacheDictionary();

private:
    platform::Value cacheDictionary() const;

    mutable std::mutex lock_;
    std::string alias_, playerID_;
    platform::ui::ImageRef avatarImage_;
    bool hasPhoto_ = false;
    bool photoOnItsWay_ = false;
    std::optional<platform::Date> lastAvatarFetchDate_;
};
