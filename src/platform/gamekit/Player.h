// A player of the game service: a "G:"-prefixed id, an alias, and a photo,
// which the service does not store: it is drawn here, the initials of the
// alias on a disc whose colour follows from the id, so each player keeps one
// look everywhere.
//
// Any thread. Completions on a worker thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/ui/Forward.h"

namespace platform::gamekit {

class GameKitSession;

class Player : public std::enable_shared_from_this<Player> {
public:
    enum PhotoSize { PhotoSizeSmall = 0, PhotoSizeNormal = 1 };
    using PhotoCompletion = std::function<void(ui::ImageRef photo, std::optional<Error> error)>;
    using PlayersCompletion = std::function<void(std::vector<std::shared_ptr<Player>> players, std::optional<Error> error)>;

    Player(std::string playerID, std::string alias, std::weak_ptr<GameKitSession> session);
    virtual ~Player() = default;

    std::string playerID() const;
    std::string alias() const;
    std::string displayName() const { return alias(); }

    // The players the service knows among the ids (unknown ones are left out).
    static void loadPlayersForIdentifiers(const std::vector<std::string>& playerIDs, PlayersCompletion completion,
                                          std::shared_ptr<GameKitSession> session = nullptr);
    // The player's photo: 64 points for the small size, 128 for the normal one.
    void loadPhotoForSize(int size, PhotoCompletion completion);

    // The generated photo: up to two initials of the alias on a coloured
    // disc, on a square ground (opaque, as photos are).
    static ui::ImageRef avatarImage(const std::string& playerID, const std::string& alias, double points,
                                    double scale = 1.0);
    static std::string initials(const std::string& alias);

protected:
    void setIdentity(std::string playerID, std::string alias);
    std::weak_ptr<GameKitSession> session_;

private:
    mutable std::mutex mutex_;
    std::string playerID_;
    std::string alias_;
};

}  // namespace platform::gamekit
