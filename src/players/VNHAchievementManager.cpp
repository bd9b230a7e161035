/*
 * Keeps the achievement descriptions and each player's progress, stores both in the user defaults
 * and exchanges them with the game service. Progress is kept by player id, and new progress goes
 * under lastUsedGameCenterID_, which stays on the last player after a sign-out. reportProgress()
 * leads to updateProgress(), which sends and stores; checkForChangedGameCenterPlayer() loads what
 * the service holds and merges it. The flags achievementsNeedLoading_ and progressNeedsLoading_
 * keep a load from being asked for twice. start() must follow construction, since it needs a
 * shared_ptr to the manager.
 */
#include "players/VNHAchievementManager.h"

#include <algorithm>
#include <mutex>

#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

using platform::Value;

namespace {

constexpr const char* kDescriptionsKey = "GameCenterAchievementDescriptions";
constexpr const char* kProgressKey = "GameCenterAchievementProgress";
// Absent until a player has signed in, and again after forgetLastUsedGameCenterID(); start() then
// falls back to VNHAchievementNoGameCenterID.
constexpr const char* kLastUsedIDKey = "GameCenterAchievementLastUsedGameCenterID";
constexpr const char* kLastUpdateKey = "LastAchievementUpdateDate";
constexpr double kDescriptionsMaxAge = 86400;

// Until the Game Center layer plugs itself in: nobody signed in, nothing reported.
class OfflineGameCenter : public VNHAchievementGameCenter {
public:
    bool isLocalPlayerAuthenticated() const override { return false; }
    std::string localPlayerID() const override { return {}; }
    // The completions of this class run before the call returns, so a caller must settle its own
    // state before asking: updateAchievementDescriptions() clears its flag first, and the error
    // then raises it again.
    void reportAchievement(const std::string&, double, ErrorCompletion completion) override {
        if (completion) completion(platform::Error{"GKErrorDomain", 6, {}});
    }
    void loadAchievements(
        std::function<void(std::vector<std::pair<std::string, double>>, std::optional<platform::Error>)> completion)
        override {
        if (completion) completion({}, platform::Error{"GKErrorDomain", 6, {}});
    }
    void loadAchievementDescriptions(
        std::function<void(std::vector<Description>, std::optional<platform::Error>)> completion) override {
        if (completion) completion({}, platform::Error{"GKErrorDomain", 6, {}});
    }
    void resetAchievements(ErrorCompletion completion) override {
        if (completion) completion(platform::Error{"GKErrorDomain", 6, {}});
    }
};

// Never destroyed, as the other shared services.
std::mutex& sharedLock = *new std::mutex();
// Both pointers are read and changed under sharedLock; sharedGameCenter stays null until
// setGameCenter() is called.
std::shared_ptr<VNHAchievementManager>& sharedManager = *new std::shared_ptr<VNHAchievementManager>();
std::shared_ptr<VNHAchievementGameCenter>& sharedGameCenter = *new std::shared_ptr<VNHAchievementGameCenter>();

std::string errorText(const platform::Error& error) {
    return platform::format("Error Domain=%s Code=%ld", error.domain, error.code);
}

}  // namespace

std::shared_ptr<VNHAchievementManager> VNHAchievementManager::achievementManager() {
    std::shared_ptr<VNHAchievementManager> manager;
    {
        std::lock_guard lock(sharedLock);
        if (sharedManager) return sharedManager;
        manager = std::make_shared<VNHAchievementManager>(sharedGameCenter ? sharedGameCenter
                                                                           : std::make_shared<OfflineGameCenter>());
        sharedManager = manager;
    }
    // Runs outside sharedLock, because start() calls the service, and anything there that came
    // back to achievementManager() would lock the same mutex twice. The pointer is already stored,
    // so such a call gets this manager.
    manager->start();
    return manager;
}

// Counts for the next manager created. An existing one keeps the service it was built with, so
// this has to come before the first achievementManager() or be followed by resetSharedInstance().
void VNHAchievementManager::setGameCenter(std::shared_ptr<VNHAchievementGameCenter> gameCenter) {
    std::lock_guard lock(sharedLock);
    sharedGameCenter = std::move(gameCenter);
}

void VNHAchievementManager::resetSharedInstance() {
    // Declared outside the locked block so that the manager's destructor, if this was the last
    // reference, runs after sharedLock is released.
    std::shared_ptr<VNHAchievementManager> old;
    {
        std::lock_guard lock(sharedLock);
        old.swap(sharedManager);
    }
}

const std::vector<std::string>& VNHAchievementManager::allAchievementIdentifiers() {
    static const std::vector<std::string> ids = [] {
        // The order of the first 40 matters: the constructor cuts them into ten rows of four,
        // three goals and then the VNHLevel entry of that row. New identifiers belong after them.
        std::vector<std::string> all = {
            "VNHDefeatAI1", "VNH4Rows", "VNHDrawCard", "VNHLevel1",
            "VNHDefeatAI2", "VNH5Rows", "VNHScore1", "VNHLevel2",
            "VNHDefeatAI3", "VNH3Rows", "VNHPointDifference1", "VNHLevel3",
            "VNHDefeatAI4", "VNHStartAllExpeditionsWithBets", "VNHConsecutiveCards1", "VNHLevel4",
            "VNHDontPlay234", "VNHRedrawOwnDiscardedCard", "VNH4OfAKind", "VNHLevel5",
            "VNHMinimumBets1", "VNHOnly1ExpeditionOver9Points", "VNH8CardsInExpedition", "VNHLevel6",
            "VNHNoBets", "VNHDiscardMinCards1", "VNHPlayMinTurns1", "VNHLevel7",
            "VNHOpenSameExpeditionsAsOpponent", "VNHNoNegativeExpeditions", "VNHDontPlayCardsAtBeginning1", "VNHLevel8",
            "VNHNoDiscard", "VNHNegativePoints", "VNHNoTens", "VNHLevel9",
            "VNH3BetsInExpedition", "VNHNoCardsLeftInDiscardPiles", "VNH2Rows", "VNHLevel10",
            "VNH1Row", "VNH0Rows", "VNH2TO10", "VNH13CardsInExpedition", "VNHCardPlayedLikeAPyramid",
            "VNHLateInTheGame", "VNHRainbow", "VNH8CardsInTwoExpeditions", "VNH10DiscardedInTwoExpeditions",
            "VNH60PointsInOneTurn", "VNH2PlayedInAllExpeditions",
            "VNHYellowRowComplete", "VNHBlueRowComplete", "VNHWhiteRowComplete", "VNHGreenRowComplete",
            "VNHRedRowComplete",
            "VNHLeatherShield", "VNHIronShield", "VNHBronzeShield", "VNHSilverShield", "VNHGoldenShield",
            "VNHLeatherShieldOnline", "VNHIronShieldOnline", "VNHBronzeShieldOnline", "VNHSilverShieldOnline",
            "VNHGoldenShieldOnline",
            "VNHQuennelWoodenShield", "VNHHalvikWoodenShield", "VNHHalvikLeatherShield", "VNHTolmarWoodenShield",
            "VNHTolmarLeatherShield", "VNHTolmarIronShield", "VNHHallendrupWoodenShield",
            "VNHHallendrupLeatherShield", "VNHHallendrupIronShield", "VNHHallendrupBronzeShield",
            "VNHGamesTiedLocal100", "VNHGamesTiedOnline100"};
        // Adds 20 identifiers, from VNHWonLocal10 to VNHPointsOnline1000000.
        for (const char* where : {"Local", "Online"}) {
            for (const char* n : {"10", "100", "1000", "10000", "100000"}) all.push_back(std::string("VNHWon") + where + n);
            for (const char* n : {"100", "1000", "10000", "100000", "1000000"})
                all.push_back(std::string("VNHPoints") + where + n);
        }
        return all;
    }();
    return ids;
}

VNHAchievementManager::VNHAchievementManager(std::shared_ptr<VNHAchievementGameCenter> gameCenter)
    : gameCenter_(std::move(gameCenter)) {
    const auto& all = allAchievementIdentifiers();
    // Row 1 starts at index 4 and holds VNHDefeatAI2, VNH5Rows, VNHScore1 and VNHLevel2. With
    // fewer than 40 identifiers this would read past the end of the list.
    for (size_t row = 0; row < 10; ++row) achievementLevels_.emplace_back(all.begin() + row * 4, all.begin() + row * 4 + 4);
}

void VNHAchievementManager::start() {
    auto& defaults = platform::UserDefaults::standard();
    const Value lastUpdate = defaults.objectForKey(kLastUpdateKey);
    const auto* lastUpdateDate = lastUpdate.asDate();
    // With the last update at 1000, a start at 87400 makes do with the cached descriptions and one
    // at 87401 loads them again, as does a start without a stored date.
    achievementsNeedLoading_ =
        !lastUpdateDate || platform::currentDate().secondsSince1970 - lastUpdateDate->secondsSince1970 > kDescriptionsMaxAge;
    progressNeedsLoading_ = true;

    descriptions_.clear();
    constantAchievementData_.clear();
    // If the table is missing or is not a JSON array, the start goes on with the cached
    // descriptions alone.
    if (auto path = platform::Bundle::main().pathForResource("AchievementDescriptions", "json")) {
        platform::Error error;
        auto bytes = platform::readFile(*path, &error);
        std::optional<Value> parsed = bytes ? platform::parseJson(*bytes, &error) : std::nullopt;
        if (parsed && parsed->asArray()) {
            constantAchievementData_ = *parsed->asArray();
        } else {
            platform::logf("error reading achievement JSON data: %@", errorText(error));
        }
    }
    readDescriptions();

    progress_.clear();
    lastUsedGameCenterID_ = defaults.stringForKey(kLastUsedIDKey).value_or(VNHAchievementNoGameCenterID);
    readProgress();

    // Comes after the progress is read: the service's answer is merged into progress_ and saved,
    // and saving a table not yet read would overwrite the stored one.
    checkForChangedGameCenterPlayer();
    // The observer holds the manager weakly, so the registration does not keep it alive after
    // resetSharedInstance().
    std::weak_ptr<VNHAchievementManager> weak = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(weak), "GKPlayerAuthenticationDidChangeNotificationName", nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->checkForChangedGameCenterPlayer();
        });
    // When a player is signed in, the check above has asked already, and the cleared flag stops
    // this call unless that load has failed by now.
    if (gameCenter_->isLocalPlayerAuthenticated()) updateAchievementDescriptions();
}

// --- Descriptions ---

void VNHAchievementManager::readDescriptions() {
    // Entries with the same id replace one another whole, so the cached ones, read last, win over
    // the bundle's, level included. An entry without a usable id is skipped.
    auto enter = [this](const Value& dictionary) {
        if (auto description = DWKAchievementDescription::initWithDictionaryRepresentation(dictionary))
            descriptions_[description->identifier()] = description;
    };
    for (const auto& entry : constantAchievementData_) enter(entry);
    if (auto cached = platform::UserDefaults::standard().arrayForKey(kDescriptionsKey))
        for (const auto& entry : *cached) enter(entry);
}

void VNHAchievementManager::writeDescriptions() {
    platform::Array all;
    // Bundle entries are cached too, with their levels, which the service does not supply. As the
    // cached entry wins on the next start, a level left out here would be lost.
    for (const auto& [id, description] : descriptions_) all.push_back(description->dictionaryRepresentation());
    platform::UserDefaults::standard().setObject(kDescriptionsKey, Value(std::move(all)));
}

std::shared_ptr<DWKAchievementDescription> VNHAchievementManager::ensuredAchievementDescriptionForIdentifier(
    const std::string& identifier) {
    // A new identifier gets a null entry here, which is filled at once. An achievement that
    // neither the bundle nor the cache knows thus starts with level 0.
    auto& entry = descriptions_[identifier];
    if (!entry) entry = std::make_shared<DWKAchievementDescription>(identifier);
    return entry;
}

void VNHAchievementManager::handleAchievementDescriptions(
    const std::vector<VNHAchievementGameCenter::Description>& descriptions) {
    // Descriptions the service does not mention keep their texts.
    for (const auto& d : descriptions)
        ensuredAchievementDescriptionForIdentifier(d.identifier)
            ->updateWithGKAchievementDescription(d.identifier, d.title, d.achievedDescription, d.unachievedDescription);
    writeDescriptions();
}

void VNHAchievementManager::updateAchievementDescriptions() {
    if (!achievementsNeedLoading_) return;
    // Cleared before the request so that a second call during the load does not ask again; an
    // error sets it once more for a later try.
    achievementsNeedLoading_ = false;
    gameCenter_->setNetworkActivityIndicatorVisible(true);
    std::weak_ptr<VNHAchievementManager> weak = weak_from_this();
    gameCenter_->loadAchievementDescriptions(
        [weak](std::vector<VNHAchievementGameCenter::Description> descriptions, std::optional<platform::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            self->gameCenter_->setNetworkActivityIndicatorVisible(false);
            if (error) {
                platform::logf("%s could not load descriptions of Achievements because of error:%@",
                               "-[VNHAchievementManager updateAchievementDescriptions]_block_invoke", errorText(*error));
                self->achievementsNeedLoading_ = true;
                return;
            }
            // Stored only on success, so after a failed load the next start still finds the old
            // date, or none, and asks again.
            platform::UserDefaults::standard().setObject(kLastUpdateKey, Value(platform::currentDate()));
            self->handleAchievementDescriptions(descriptions);
        });
}

std::shared_ptr<DWKAchievementDescription> VNHAchievementManager::achievementDescriptionForAchievementIdentifier(
    const std::string& identifier) const {
    // The lookup adds nothing to the map: writeDescriptions() dereferences every entry, so a null
    // one must not stay behind.
    auto it = descriptions_.find(identifier);
    return it == descriptions_.end() ? nullptr : it->second;
}

// --- Progress ---

void VNHAchievementManager::readProgress() {
    // The stored form is a dictionary of players, each holding a dictionary from identifier to
    // percent. Values of the wrong type are skipped one by one, so the rest survives.
    auto stored = platform::UserDefaults::standard().dictionaryForKey(kProgressKey);
    if (!stored) return;
    for (const auto& [player, entries] : *stored) {
        const auto* inner = entries.asDictionary();
        if (!inner) continue;
        auto& target = progress_[player];
        for (const auto& [id, percent] : *inner)
            if (percent.isNumber()) target[id] = percent.doubleValue();
    }
}

// Replaces the stored table for all players at once, so progress_ must also hold the players who
// are not signed in.
void VNHAchievementManager::saveProgress() {
    platform::Dictionary all;
    for (const auto& [player, entries] : progress_) {
        platform::Dictionary inner;
        for (const auto& [id, percent] : entries) inner[id] = percent;
        all[player] = Value(std::move(inner));
    }
    platform::UserDefaults::standard().setObject(kProgressKey, Value(std::move(all)));
}

void VNHAchievementManager::sendProgress(double percent, const std::string& identifier) {
    gameCenter_->setNetworkActivityIndicatorVisible(true);
    // The completion holds the service and not the manager, so the activity indicator is switched
    // off even if the manager has gone.
    auto gameCenter = gameCenter_;
    gameCenter_->reportAchievement(identifier, percent, [gameCenter, percent, identifier](std::optional<platform::Error> error) {
        gameCenter->setNetworkActivityIndicatorVisible(false);
        if (error)
            platform::logf("%s could not report progress %g %% for achievement %s: %@",
                           "-[VNHAchievementManager updateProgress:forAchievementIdentifier:gameCenterID:]", percent,
                           identifier, error->description());
    });
}

// Returns true only when the stored percent was new or rose. With 40 stored, 30 and 40 change
// nothing and return false, while 60 is saved and returns true; for the signed-in player each of
// them is sent as well.
bool VNHAchievementManager::updateProgress(double percent, const std::string& identifier,
                                           const std::string& gameCenterID) {
    auto& entries = progress_[gameCenterID];
    // Only the signed-in player's progress can reach the service. Any other
    // is kept and goes when he signs in: progress made before any sign-in
    // with the upmerge, his own after the progress the service holds is loaded.
    if (gameCenter_->isLocalPlayerAuthenticated() && gameCenterID == gameCenter_->localPlayerID())
        sendProgress(percent, identifier);
    auto it = entries.find(identifier);
    if (it != entries.end() && it->second >= percent) return false;
    entries[identifier] = percent;
    saveProgress();
    return true;
}

bool VNHAchievementManager::reportProgress(double percent, const std::string& identifier) {
    // 120 is stored as 100 and -5 as 0. The result is true only when the stored percent newly
    // reaches 100: a repeat finds 100 already there and gives false.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    const bool stored = updateProgress(clamped, identifier, lastUsedGameCenterID_);
    return stored && clamped >= 100.0;
}

bool VNHAchievementManager::reportLevelProgress(double percent, const std::string& identifier) {
    // The level overlay of the game screen shows the local player's level.
    return reportProgress(percent, identifier);
}

bool VNHAchievementManager::conditionallyReportProgress(double percent, const std::string& identifier,
                                                        const VNHPlayer& player) {
    // The identifier counts only while the player is on the level whose row holds it; otherwise
    // nothing is stored or sent.
    auto row = achievementIdentifiersForLevelIndex(player.currentLevelIndex());
    if (!row || std::find(row->begin(), row->end(), identifier) == row->end()) return false;
    return reportLevelProgress(percent, identifier);
}

double VNHAchievementManager::progressOfAchievementIdentifier(const std::string& identifier) const {
    // An unknown player or identifier counts as 0 percent.
    auto player = progress_.find(lastUsedGameCenterID_);
    if (player == progress_.end()) return 0;
    auto it = player->second.find(identifier);
    return it == player->second.end() ? 0 : it->second;
}

void VNHAchievementManager::revealHiddenAchievementByAchievementIdentifier(const std::string& identifier) {
    if (identifier.empty()) return;
    // A first report of 0 creates the entry; one already stored keeps its percent, because
    // updateProgress() never lowers it.
    reportProgress(0, identifier);
}

std::optional<std::vector<std::string>> VNHAchievementManager::achievementIdentifiersForLevelIndex(
    uint64_t levelIndex) const {
    // The index counts from 0, so 0 to 9 are valid, and 9 gives the row that ends in VNHLevel10.
    if (levelIndex >= achievementLevels_.size()) return std::nullopt;
    return achievementLevels_[levelIndex];
}

bool VNHAchievementManager::isLevelAchievement(const std::string& identifier) const {
    for (const auto& row : achievementLevels_)
        if (std::find(row.begin(), row.end(), identifier) != row.end()) return true;
    return false;
}

std::vector<std::string> VNHAchievementManager::remainingLevelAchievementIdentifiers() const {
    std::vector<std::string> remaining;
    auto me = VNHPlayerManager::playerManager()->myPlayer();
    if (!me) return remaining;
    auto row = achievementIdentifiersForLevelIndex(me->currentLevelIndex());
    if (!row) return remaining;
    // Only the three goals are looked at; the fourth element is the VNHLevel entry of the row.
    for (size_t i = 0; i < 3; ++i)
        if (progressOfAchievementIdentifier((*row)[i]) < 100.0) remaining.push_back((*row)[i]);
    return remaining;
}

std::string VNHAchievementManager::localizedAccessiblityTextForRemainingLevelAchievements() const {
    const auto remaining = remainingLevelAchievementIdentifiers();
    // The list is also empty when there is no local player or no row for his level.
    if (remaining.empty()) return {};
    auto me = VNHPlayerManager::playerManager()->myPlayer();
    const std::string first = platform::format(platform::Bundle::main().localizedString("LEVEL_GOALS_FOR_LEVEL"),
                                               int(me ? me->currentLevel() : 0));
    std::string titles;
    for (const auto& id : remaining) {
        if (!titles.empty()) titles += ", ";
        auto description = achievementDescriptionForAchievementIdentifier(id);
        // An achievement without a title is read out by its identifier. Two open goals titled A
        // and B end the text with ": A, B."
        titles += description && description->title() ? *description->title() : id;
    }
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(first + ": " + titles + ".");
}

// --- Players ---

void VNHAchievementManager::checkForChangedGameCenterPlayer() {
    // After a sign-out lastUsedGameCenterID_ stays, so further progress is still kept under the
    // last player.
    if (!gameCenter_->isLocalPlayerAuthenticated()) return;
    updateAchievementDescriptions();
    const std::string localID = gameCenter_->localPlayerID();
    if (localID != lastUsedGameCenterID_) {
        lastUsedGameCenterID_ = localID;
        platform::UserDefaults::standard().setObject(kLastUsedIDKey, Value(localID));
        // A different player needs a load whatever the flag says; the same player gets one only if
        // the flag is still set.
        progressNeedsLoading_ = true;
    } else if (!progressNeedsLoading_) {
        return;
    }
    // Cleared before the request, so a repeated authentication notification does not start a
    // second load for the same player.
    progressNeedsLoading_ = false;
    gameCenter_->setNetworkActivityIndicatorVisible(true);
    std::weak_ptr<VNHAchievementManager> weak = weak_from_this();
    // The progress belongs to the player it was asked for: another player who
    // signs in before it arrives must not get it.
    const std::string loadingFor = lastUsedGameCenterID_;
    gameCenter_->loadAchievements([weak, loadingFor](std::vector<std::pair<std::string, double>> achievements,
                                                     std::optional<platform::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        self->gameCenter_->setNetworkActivityIndicatorVisible(false);
        if (error) {
            // Lets the next authentication change ask again, even for the same player.
            self->progressNeedsLoading_ = true;
            platform::logf("%s %@, error:%@", "-[VNHAchievementManager checkForChangedGameCenterPlayer]_block_invoke",
                           int(achievements.size()), errorText(*error));
            return;
        }
        if (self->lastUsedGameCenterID_ != loadingFor) return;
        // Keeps the values as the service sent them. progress_ cannot serve for the comparison
        // below, because the merge has mixed both sides in it.
        std::map<std::string, double> held;
        for (const auto& [id, percent] : achievements) {
            held[id] = percent;
            self->updateProgress(percent, id, loadingFor);
        }
        // What was made here while the player was not signed in, beyond what the service holds.
        if (!self->gameCenter_->isLocalPlayerAuthenticated() || self->gameCenter_->localPlayerID() != loadingFor) return;
        // Sends what is ahead here: with 80 stored and 50 held, 80 goes out. With 20 stored and 50
        // held, the merge has raised the stored value to 50, and this loop sends nothing.
        for (const auto& [id, percent] : self->progress_[loadingFor]) {
            auto it = held.find(id);
            if (it == held.end() || it->second < percent) self->sendProgress(percent, id);
        }
    });
}

void VNHAchievementManager::upmergeAchievementsFromOfflinePlayerToCurrentPlayer() {
    // Nobody to hand the progress to yet: keep it where it is.
    if (lastUsedGameCenterID_ == VNHAchievementNoGameCenterID) return;
    auto offline = progress_.find(VNHAchievementNoGameCenterID);
    if (offline == progress_.end()) return;
    // A copy, because reportProgress() changes progress_ while the loop runs.
    const auto entries = offline->second;
    // The higher percent stays: 70 made offline raises a stored 40, while 30 leaves it.
    for (const auto& [id, percent] : entries) reportProgress(percent, id);
    // Erased once merged, so the same progress is not handed to another player later. The save
    // that follows is needed because earlier saves still contained the entry.
    progress_.erase(VNHAchievementNoGameCenterID);
    saveProgress();
}

// The player's progress stays stored under his id, while new progress goes to the offline entry.
// The next check with someone signed in sees a different id and loads his progress again.
void VNHAchievementManager::forgetLastUsedGameCenterID() {
    platform::UserDefaults::standard().removeObjectForKey(kLastUsedIDKey);
    lastUsedGameCenterID_ = VNHAchievementNoGameCenterID;
}

void VNHAchievementManager::debugResetAllAchievements() {
    // The local progress of every player goes at once, whether or not the service manages its own
    // reset.
    progress_.clear();
    gameCenter_->setNetworkActivityIndicatorVisible(true);
    auto gameCenter = gameCenter_;
    gameCenter_->resetAchievements([gameCenter](std::optional<platform::Error> error) {
        gameCenter->setNetworkActivityIndicatorVisible(false);
        platform::log(error ? "Did not manage to reset achievement progress" : "Did RESET achievement progress");
    });
    saveProgress();
    // Forces a load even when the descriptions are less than a day old.
    achievementsNeedLoading_ = true;
    updateAchievementDescriptions();
}
