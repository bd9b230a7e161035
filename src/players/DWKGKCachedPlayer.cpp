/*
 * Loads a player's entry from disk or builds one from the game service, then keeps its alias and
 * photo current. initWithGKPlayer() reuses a readable entry, and updateWithGKPlayer() decides
 * whether the alias must be written and the photo fetched. A fetched photo goes through
 * setAvatarImage(), which queues the files and then tells the main thread. classLock guards the
 * folder paths and hashes shared by all entries, lock_ the fields of one entry. Code holding lock_
 * may take classLock, as avatarImage() does, and nothing here does the reverse.
 */
#include "players/DWKGKCachedPlayer.h"

#include <map>

#include "platform/base/AppHome.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Md5.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "players/VNHPlayerManager.h"

using platform::Value;

namespace {

// Never destroyed: the write queue's thread uses them.
std::mutex& classLock = *new std::mutex();
// Player id to file name without extension, filled by hashStringForUserID() under classLock.
std::map<std::string, std::string>& hashes = *new std::map<std::string, std::string>();
std::optional<std::string>& playersPath = *new std::optional<std::string>();
std::optional<std::string>& imagesPath = *new std::optional<std::string>();

// The slot is filled once and the folder created at that moment; later calls return the stored
// path without touching the disk. The result is a copy, so the caller needs no lock to use it.
std::string ensuredFolder(std::optional<std::string>& slot, const std::string& parent) {
    std::lock_guard guard(classLock);
    if (!slot) {
        slot = parent + "/DWKGKCachedPlayers";
        platform::createDirectory(*slot);
    }
    return *slot;
}

}  // namespace

std::string DWKGKCachedPlayer::cachedPlayersBasePath() { return ensuredFolder(playersPath, platform::libraryDirectory()); }
std::string DWKGKCachedPlayer::cachedAvatarImagesBasePath() {
    return ensuredFolder(imagesPath, platform::cachesDirectory());
}

void DWKGKCachedPlayer::resetPathsForTesting() {
    // Waits before the paths are forgotten, so that writes already queued finish in the old
    // folders.
    writeAvatarImagesOperationQueue().waitIdle();
    std::lock_guard guard(classLock);
    playersPath.reset();
    imagesPath.reset();
}

std::string DWKGKCachedPlayer::hashStringForUserID(const std::string& playerID) {
    std::lock_guard guard(classLock);
    // A new id gets an empty name here, and empty means not yet computed, since an MD5 hex string
    // is never empty. The hash also makes a file name of fixed length from hex digits alone,
    // whatever characters the id holds.
    auto& name = hashes[playerID];
    if (name.empty()) name = platform::md5HexString(platform::Bytes(playerID.begin(), playerID.end()));
    return name;
}

// The folder and the hash each take classLock in turn, so this must not be called with it held:
// std::mutex is not recursive.
std::string DWKGKCachedPlayer::pathForCachedPlayerDictForID(const std::string& playerID) {
    return cachedPlayersBasePath() + "/" + hashStringForUserID(playerID) + ".plist";
}

std::string DWKGKCachedPlayer::pathForCachedAvatarImageForID(const std::string& playerID) {
    return cachedAvatarImagesBasePath() + "/" + hashStringForUserID(playerID) + ".jpg";
}

platform::dispatch::SerialQueue& DWKGKCachedPlayer::writeAvatarImagesOperationQueue() {
    // Never destroyed: its thread may still be writing while the process exits
    // (the app's quit waits for it first).
    static auto* queue = new platform::dispatch::SerialQueue("writeAvatarImagesQueue");
    return *queue;
}

platform::ui::ImageRef DWKGKCachedPlayer::cachedAvatarImageForGameCenterID(const std::string& playerID) {
    const std::string path = pathForCachedAvatarImageForID(playerID);
    if (!platform::fileExists(path)) return nullptr;
    return platform::ui::Image::withContentsOfFile(path);
}

std::shared_ptr<DWKGKCachedPlayer> DWKGKCachedPlayer::mostRecentCachedPlayerForGameCenterID(const std::string& playerID) {
    auto bytes = platform::readFile(pathForCachedPlayerDictForID(playerID));
    if (!bytes) return nullptr;
    auto dictionary = platform::parsePropertyList(*bytes);
    if (!dictionary || !dictionary->asDictionary()) return nullptr;
    return initWithCacheDictionary(*dictionary);
}

// Fills the fields without lock_, because no other thread can know the new object yet. A missing
// text becomes an empty string, and with an empty playerID no photo is looked up.
std::shared_ptr<DWKGKCachedPlayer> DWKGKCachedPlayer::initWithCacheDictionary(const Value& dictionary) {
    const auto* d = dictionary.asDictionary();
    if (!d) return nullptr;
    auto player = std::make_shared<DWKGKCachedPlayer>();
    auto text = [&](const char* key) {
        auto it = d->find(key);
        return it != d->end() && it->second.isString() ? *it->second.asString() : std::string();
    };
    player->alias_ = text("alias");
    player->playerID_ = text("playerID");
    if (auto it = d->find("lastAvatarFetchDate"); it != d->end() && it->second.asDate())
        player->lastAvatarFetchDate_ = *it->second.asDate();
    if (auto photo = player->playerID_.empty() ? nullptr : cachedAvatarImageForGameCenterID(player->playerID_)) {
        player->avatarImage_ = photo;
        player->hasPhoto_ = true;
    } else {
        // No photo: the next update fetches it.
        player->lastAvatarFetchDate_.reset();
    }
    return player;
}

std::shared_ptr<DWKGKCachedPlayer> DWKGKCachedPlayer::initWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& source) {
    if (auto cached = mostRecentCachedPlayerForGameCenterID(source->playerID())) {
        cached->updateWithGKPlayer(source);
        return cached;
    }
    auto player = std::make_shared<DWKGKCachedPlayer>();
    player->playerID_ = source->playerID();
    player->alias_ = source->alias();
    // Written before any photo arrives, so the alias is kept even if the fetch fails;
    // setAvatarImage() writes the list again with the date.
    player->writeCacheDictionary();
    player->tryToLoadPhotoWithGKPlayer(source);
    return player;
}

void DWKGKCachedPlayer::updateWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& source) {
    // The decisions are made under lock_ and carried out after its release, because
    // writeCacheDictionary() and tryToLoadPhotoWithGKPlayer() lock it again.
    bool aliasChanged = false, photoDue = false;
    {
        std::lock_guard guard(lock_);
        if (source->playerID() != playerID_) return;
        if (source->alias() != alias_) {
            alias_ = source->alias();
            aliasChanged = true;
        }
        // The age must exceed 86400 seconds: a photo fetched at 1000 is still good at 87400 and
        // due at 87401. Without a date it is due at once.
        photoDue = !lastAvatarFetchDate_ ||
                   platform::currentDate().secondsSince1970 - lastAvatarFetchDate_->secondsSince1970 > kPhotoMaxAge;
    }
    if (aliasChanged) writeCacheDictionary();
    if (photoDue) tryToLoadPhotoWithGKPlayer(source);
}

void DWKGKCachedPlayer::tryToLoadPhotoWithGKPlayer(const std::shared_ptr<DWKGKPlayerSource>& source) {
    {
        std::lock_guard guard(lock_);
        // Set before the request, since a source may complete inside loadSmallPhoto(). lock_ is
        // released before the call for the same reason, as the completion takes it.
        photoOnItsWay_ = true;
    }
    // A pending request does not keep the entry alive; if the entry has gone, the photo is
    // dropped.
    std::weak_ptr<DWKGKCachedPlayer> weak = weak_from_this();
    source->loadSmallPhoto([weak](platform::ui::ImageRef photo, std::optional<platform::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock_);
            self->photoOnItsWay_ = false;
        }
        // After a failure lastAvatarFetchDate_ stays as it was, so a photo that was due remains
        // due.
        if (photo && !error) self->setAvatarImage(std::move(photo));
    });
}

bool DWKGKCachedPlayer::awaitsPhotoLoad() const {
    std::lock_guard guard(lock_);
    // A photo that is merely old does not count here, because its date is set.
    return !lastAvatarFetchDate_ && !photoOnItsWay_;
}

// The entry must be owned by a shared_ptr, or shared_from_this() throws. The dictionary and paths
// are made before the job is queued, so later changes to the fields do not alter what it writes.
void DWKGKCachedPlayer::setAvatarImage(platform::ui::ImageRef image) {
    std::string id;
    {
        std::lock_guard guard(lock_);
        avatarImage_ = image;
        hasPhoto_ = image != nullptr;
        lastAvatarFetchDate_ = platform::currentDate();
        id = playerID_;
    }
    const Value dictionary = cacheDictionary();
    const std::string plistPath = pathForCachedPlayerDictForID(id), photoPath = pathForCachedAvatarImageForID(id);
    auto self = shared_from_this();
    writeAvatarImagesOperationQueue().async([self, dictionary, plistPath, photoPath, image] {
        platform::writeFileAtomically(plistPath, platform::writePropertyListXML(dictionary));
        if (auto jpeg = image ? image->jpegData(0.9) : std::nullopt) platform::writeFileAtomically(photoPath, *jpeg);
        // Posted from the end of the write job, so that an observer opening the path from
        // avatarImage() does not run ahead of the write.
        platform::dispatchAsyncMain([self] {
            VNHPlayerManager::playerWithDWKGKCachedPlayer(*self);
            platform::NotificationCenter::defaultCenter().post(DWKGKCachedPlayerPhotoDidChangeNotification,
                                                               static_cast<const VNHCachedGameCenterPlayer*>(self.get()));
        });
    });
}

Value DWKGKCachedPlayer::cacheDictionary() const {
    std::lock_guard guard(lock_);
    // The first missing value ends the list.
    platform::Dictionary d;
    d["playerID"] = playerID_;
    // Without an alias the date is left out even if it is set, so the photo counts as due once the
    // entry is read back.
    if (alias_.empty()) return Value(std::move(d));
    d["alias"] = alias_;
    if (lastAvatarFetchDate_) d["lastAvatarFetchDate"] = *lastAvatarFetchDate_;
    return Value(std::move(d));
}

void DWKGKCachedPlayer::writeCacheDictionary() {
    // cacheDictionary() and playerID() each take lock_, so the caller must not hold it.
    const Value dictionary = cacheDictionary();
    const std::string path = pathForCachedPlayerDictForID(playerID());
    writeAvatarImagesOperationQueue().async(
        [dictionary, path] { platform::writeFileAtomically(path, platform::writePropertyListXML(dictionary)); });
}

std::string DWKGKCachedPlayer::playerID() const {
    std::lock_guard guard(lock_);
    return playerID_;
}
std::string DWKGKCachedPlayer::alias() const {
    std::lock_guard guard(lock_);
    return alias_;
}
std::string DWKGKCachedPlayer::avatarImage() const {
    std::lock_guard guard(lock_);
    // Reads playerID_ directly, because playerID() would lock lock_ a second time.
    return hasPhoto_ ? pathForCachedAvatarImageForID(playerID_) : kDefaultAvatar;
}
platform::ui::ImageRef DWKGKCachedPlayer::avatarImageRef() const {
    std::lock_guard guard(lock_);
    return avatarImage_;
}
std::optional<platform::Date> DWKGKCachedPlayer::lastAvatarFetchDate() const {
    std::lock_guard guard(lock_);
    return lastAvatarFetchDate_;
}
std::string DWKGKCachedPlayer::description() const {
    std::lock_guard guard(lock_);
    return platform::format("<%@ %p ID:%@ alias:%@ photo:%@ lastPhotoFetch:%@>", "DWKGKCachedPlayer",
                            (const void*)this, playerID_, alias_, hasPhoto_ ? "yes" : kDefaultAvatar,
                            lastAvatarFetchDate_ ? Value(*lastAvatarFetchDate_) : Value());
}
