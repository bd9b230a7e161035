/*
 * Keeps a player's stored id, name and Twitter name, and works out the avatar and the computer
 * behaviour from the id. On the main thread the getters read the store; other threads get copies
 * guarded by a mutex, and the setters write the store first and the copy second. After a fetch or
 * a save the hooks refresh the copies and then the transients, where the id decides which rule
 * applies.
 */
#include "players/VNHPlayer.h"

#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "foundation/DWKNSOperationQueueAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerIDs.h"

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool hasPrefix(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Avatars of the computer ids, compared in this order; any other "AI:" id
// looks like the first persona.
struct ComputerAvatar {
    const char* playerID;
    const char* avatar;
};
constexpr ComputerAvatar kComputerAvatars[] = {
    {"AI:M1", "AvatarKorvel_AI1.png"},
    {"AI:M2", "AvatarKorvel_AI2.png"},
    {"AI:T1", "AvatarOsgar_AI1.png"},
    {"AI:L1", "AvatarWendra_AI1.png"},
};
constexpr const char* kDefaultComputerAvatar = "AvatarServant_128.png";
constexpr const char* kBaseBehaviourClass = "VNHComputerPlayerBehaviour";

}  // namespace

// Only three texts are stored. Avatar and behaviour are not attributes and have to be rebuilt by
// updateTransients() for each fetched object.
platform::EntityDescription VNHPlayer::entityDescription() {
    using platform::AttributeType;
    platform::EntityDescription entity;
    entity.name = kEntityName;
    entity.attributes = {
        {"playerID", AttributeType::String, {}},
        {"name", AttributeType::String, {}},
        {"twitterUsername", AttributeType::String, {}},
    };
    entity.makeObject = [] { return std::make_shared<VNHPlayer>(); };
    return entity;
}

// --- Stored attributes ---

void VNHPlayer::copyStoredValues() {
    // All three values are read before the lock is taken, so no store call runs while other
    // threads wait for the mutex.
    const std::string playerID = stringForKey("playerID");
    const std::string name = stringForKey("name");
    const std::string twitter = stringForKey("twitterUsername");
    std::lock_guard<std::mutex> lock(mutex_);
    playerIDCopy_ = playerID;
    nameCopy_ = name;
    twitterCopy_ = twitter;
}

std::string VNHPlayer::playerID() const {
    // Off the main thread the copy answers, because the managed object may be used only where its
    // store lives. A value changed by key, past the setters, shows up there after the next fetch
    // or save.
    if (platform::isMainThread()) return stringForKey("playerID");
    std::lock_guard<std::mutex> lock(mutex_);
    return playerIDCopy_;
}

void VNHPlayer::setPlayerID(const std::string& playerID) {
    // Writes the store directly, so it must be called on the main thread; only the Twitter setter
    // moves itself there.
    setValueForKey("playerID", playerID);
    std::lock_guard<std::mutex> lock(mutex_);
    playerIDCopy_ = playerID;
}

std::string VNHPlayer::name() const {
    if (platform::isMainThread()) return stringForKey("name");
    std::lock_guard<std::mutex> lock(mutex_);
    return nameCopy_;
}

void VNHPlayer::setName(const std::string& name) {
    setValueForKey("name", name);
    std::lock_guard<std::mutex> lock(mutex_);
    nameCopy_ = name;
}

std::string VNHPlayer::twitterUserName() const {
    if (platform::isMainThread()) return stringForKey("twitterUsername");
    std::lock_guard<std::mutex> lock(mutex_);
    return twitterCopy_;
}

void VNHPlayer::setTwitterUserName(const std::string& name) {
    if (!platform::isMainThread()) {
        {
            // An unchanged name saves the trip to the main queue. The inner block releases the
            // lock before the wait: the call made there takes the same mutex, and holding it here
            // would block both threads for good.
            std::lock_guard<std::mutex> lock(mutex_);
            if (twitterCopy_ == name) return;
        }
        // The match-record reader runs on the computer players' queue too; the
        // record itself is changed where the store lives.
        auto self = std::static_pointer_cast<VNHPlayer>(shared_from_this());
        DWK_performBlockOnMainQueueAndWait([self, name] { self->setTwitterUserName(name); });
        return;
    }
    // An empty name clears the column instead of storing an empty text.
    if (name.empty()) setValueForKey("twitterUsername", platform::Value());
    else setValueForKey("twitterUsername", name);
    std::lock_guard<std::mutex> lock(mutex_);
    twitterCopy_ = name;
}

std::optional<std::string> VNHPlayer::atPrefixedTwitterUsername() const {
    const std::string twitter = twitterUserName();
    if (twitter.empty()) return std::nullopt;
    return "@" + twitter;
}

// --- The kind of player ---

std::optional<std::string> VNHPlayer::gameCenterPlayerIDForPlayerID(const std::string& playerID) {
    // Computer players and the offline player have no Game Center id. A leading "L" marks a local
    // record and is cut off, so "LG:42" gives "G:42". "L:42" stays whole because a colon follows
    // the letter, and so does a lone "L".
    if (hasPrefix(playerID, "AI:") || hasPrefix(playerID, "ME:")) return std::nullopt;
    if (playerID.size() >= 2 && playerID[0] == 'L' && playerID[1] != ':') return playerID.substr(1);
    return playerID;
}

std::optional<std::string> VNHPlayer::gameCenterPlayerID() const { return gameCenterPlayerIDForPlayerID(playerID()); }

bool VNHPlayer::isMe() const {
    // Matches the offline id, then the most recently cached Game Center id, then the current one,
    // so the user is still recognised when no current id is available. Empty ids are ruled out
    // before each comparison, since two empty texts would be equal. The local "L" record of the
    // user's id counts as him too.
    const std::string id = playerID();
    if (id == VNHPlayerIDMe) return true;
    const std::optional<std::string> gameCenterID = gameCenterPlayerIDForPlayerID(id);
    if (!gameCenterID || gameCenterID->empty()) return false;
    const auto gameCenter = VNHGameCenterServices::shared();
    const std::string mostRecent = gameCenter->mostRecentLocalCachedPlayerID();
    if (!mostRecent.empty() && *gameCenterID == mostRecent) return true;
    const std::string local = gameCenter->localPlayerID();
    return !local.empty() && *gameCenterID == local;
}

// Goes by the behaviour object and not by the id: a new "AI:" record is no computer player until
// updateTransients() has run.
bool VNHPlayer::isAI() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return computerPlayerBehaviour_ != nullptr;
}

// The prefix must stand at the very start, so "LG:42", the local record of an online id, is not
// online.
bool VNHPlayer::isOnlinePlayer() const { return hasPrefix(playerID(), "G:"); }

bool VNHPlayer::isRandomOnlineOpponent() const { return playerID() == VNHPlayerIDRandomOnlineOpponent; }

// --- Transients ---

void VNHPlayer::updateTransients() {
    // Starts from the unknown avatar, so a branch that finds no picture leaves no old one behind.
    // The first matching branch decides. Names are replaced for the random opponent, the offline
    // player and computer players; a Game Center player keeps the stored one.
    setAvatarImage(VNHPlayerAvatarUnknown);
    const std::string id = playerID();
    if (hasPrefix(id, VNHPlayerIDRandomOnlineOpponent)) {
        setName(platform::Bundle::main().localizedString(id));
        setAvatarImage(VNHPlayerAvatarOnlineOpponentUnknown);
    } else if (id == VNHPlayerIDMe) {
        // "You" in the language of this start, not of the start that made the record.
        setName(platform::Bundle::main().localizedString("LOCAL_PLAYER_NAME"));
    } else if (hasPrefix(id, "AI:")) {
        updatePlayerForAIID(id);
    } else if (const std::optional<std::string> gameCenterID = gameCenterPlayerID()) {
        if (auto cached = VNHPlayerGameCenterServices::shared()->cachedPlayerForPlayerID(*gameCenterID))
            setAvatarImage(cached->avatarImage());
    }
}

// The id itself is the key of the translated name. "AI:M2" finds its own picture in the table,
// while "AI:1" is not listed and gets the default one.
void VNHPlayer::updatePlayerForAIID(const std::string& playerID) {
    setName(platform::Bundle::main().localizedString(playerID));

    const char* avatar = kDefaultComputerAvatar;
    for (const auto& entry : kComputerAvatars) {
        if (playerID == entry.playerID) {
            avatar = entry.avatar;
            break;
        }
    }
    setAvatarImage(avatar);

    // One behaviour object per record, made anew on each fetch and save. A
    // persona whose behaviour class is not in this build plays with the base
    // behaviour, so that it stays a computer player.
    const auto& registry = VNHComputerPlayerBehaviourRegistry::shared();
    std::shared_ptr<VNHComputerPlayerBehaviour> behaviour = registry.makeBehaviourForPlayerID(playerID);
    if (!behaviour) behaviour = registry.makeBehaviour(kBaseBehaviourClass);
    // The behaviour is made before the lock is taken, so only the exchange of the pointer holds up
    // other threads.
    std::lock_guard<std::mutex> lock(mutex_);
    computerPlayerBehaviour_ = std::move(behaviour);
}

// The same object as computerPlayerBehaviourObject() returns, seen only as a participant of the
// game flow; null for a player without a behaviour.
std::shared_ptr<VNHGameFlowControllerParticipant> VNHPlayer::computerPlayerBehaviour() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return computerPlayerBehaviour_;
}

std::shared_ptr<VNHComputerPlayerBehaviour> VNHPlayer::computerPlayerBehaviourObject() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return computerPlayerBehaviour_;
}

std::string VNHPlayer::avatarImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return avatarImage_;
}

void VNHPlayer::setAvatarImage(const std::string& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    avatarImage_ = image;
    // Counts every assignment, even of the same image, so a changed number means that the avatar
    // was set again. One run of updateTransients() adds one or two.
    ++avatarGeneration_;
}

uint64_t VNHPlayer::avatarGeneration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return avatarGeneration_;
}

std::string VNHPlayer::ensuredAvatarImage() const {
    const std::string image = avatarImage();
    return image.empty() ? std::string(VNHPlayerAvatarUnknown) : image;
}

// --- Hooks ---

void VNHPlayer::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    copyStoredValues();
    updateTransients();
}

void VNHPlayer::didSave() {
    ManagedObject::didSave();
    // A deleted record, or one without a context, is left alone: its values are not read and no
    // new behaviour is made.
    if (isDeleted() || !managedObjectContext()) return;
    copyStoredValues();
    updateTransients();
}

// The skill is printed as a percentage, 0.735 as 73.50. Level and skill come from the statistics
// record, which is created if it does not exist yet, so even a description can insert a record.
std::string VNHPlayer::description() const {
    return platform::format("<%@ %p> %@ (%@) %d %0.2f", "VNHPlayer", (const void*)this, name(), playerID(),
                            int(currentLevel()), currentSkill() * 100.0);
}
