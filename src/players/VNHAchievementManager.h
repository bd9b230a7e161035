// The game's achievements: the level table (ten levels of three goals and one
// combined level achievement), the descriptions from the bundle's table as
// refreshed from Game Center, and the progress of every achievement per Game
// Center player id, kept in the user defaults. Stored progress only grows;
// Game Center is told every value reported (it keeps its own maximum).
//
// The manager talks to the game service through VNHAchievementGameCenter, so
// the Game Center layer plugs it in and tests drive it with a fake. The Game
// Center manager tells it when the signed-in player changed
// (checkForChangedGameCenterPlayer), when a first sign-in should take over the
// offline progress, and when the previous player is dropped.
//
// Threads: main thread only; the service's completions must arrive there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "players/DWKAchievementDescription.h"

class VNHPlayer;

inline constexpr const char* VNHAchievementNoGameCenterID = "NoGameCenterID";

// What the achievements ask of the game service. Completions on the main thread.
class VNHAchievementGameCenter {
public:
    struct Description {
        std::string identifier;
        std::optional<std::string> title, achievedDescription, unachievedDescription;
    };
    using ErrorCompletion = std::function<void(std::optional<platform::Error>)>;

    virtual ~VNHAchievementGameCenter() = default;
    virtual bool isLocalPlayerAuthenticated() const = 0;
    virtual std::string localPlayerID() const = 0;
    virtual void reportAchievement(const std::string& identifier, double percent, ErrorCompletion completion) = 0;
    virtual void loadAchievements(
        std::function<void(std::vector<std::pair<std::string, double>>, std::optional<platform::Error>)> completion) = 0;
    virtual void loadAchievementDescriptions(
        std::function<void(std::vector<Description>, std::optional<platform::Error>)> completion) = 0;
    virtual void resetAchievements(ErrorCompletion completion) = 0;
    // The network activity indicator.
    virtual void setNetworkActivityIndicatorVisible(bool /*visible*/) {}
};

class VNHAchievementManager : public std::enable_shared_from_this<VNHAchievementManager> {
public:
    // The single instance; created on first use with the service set below.
    static std::shared_ptr<VNHAchievementManager> achievementManager();
    // The service the shared instance uses (set before its first use).
    static void setGameCenter(std::shared_ptr<VNHAchievementGameCenter> gameCenter);
    // Tests: forgets the shared instance; the next use starts anew.
    static void resetSharedInstance();

    explicit VNHAchievementManager(std::shared_ptr<VNHAchievementGameCenter> gameCenter);
    // The start: reads the bundle table, cached descriptions and progress, and
    // checks the signed-in player.
    void start();

    // Clamped to [0, 100]; true when newly completed.
    bool reportProgress(double percent, const std::string& identifier);
    bool reportLevelProgress(double percent, const std::string& identifier);
    // Reports only goals of the player's current level.
    bool conditionallyReportProgress(double percent, const std::string& identifier, const VNHPlayer& player);
    // Stores the progress when it is higher; reports it when the player is the signed-in one.
    bool updateProgress(double percent, const std::string& identifier, const std::string& gameCenterID);
    double progressOfAchievementIdentifier(const std::string& identifier) const;
    void revealHiddenAchievementByAchievementIdentifier(const std::string& identifier);

    // The level table row (three goals, then the level achievement); nothing
    // from index 10 on.
    std::optional<std::vector<std::string>> achievementIdentifiersForLevelIndex(uint64_t levelIndex) const;
    bool isLevelAchievement(const std::string& identifier) const;
    std::shared_ptr<DWKAchievementDescription> achievementDescriptionForAchievementIdentifier(
        const std::string& identifier) const;
    std::vector<std::string> remainingLevelAchievementIdentifiers() const;
    std::string localizedAccessiblityTextForRemainingLevelAchievements() const;

    // Moves the progress made before any sign-in to the signed-in player.
    void upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
    void forgetLastUsedGameCenterID();
    void debugResetAllAchievements();

    // Called when the local player's sign-in changed.
    void checkForChangedGameCenterPlayer();
    void updateAchievementDescriptions();

    const std::string& lastUsedGameCenterID() const { return lastUsedGameCenterID_; }
    bool achievementsNeedLoading() const { return achievementsNeedLoading_; }
    bool progressNeedsLoading() const { return progressNeedsLoading_; }
    // player id -> achievement id -> percent.
    const std::map<std::string, std::map<std::string, double>>& achievementProgressByGameCenterID() const {
        return progress_;
    }

    // The ids of all 98 achievements, level table first.
    static const std::vector<std::string>& allAchievementIdentifiers();

private:
    void readDescriptions();
    void writeDescriptions();
    void readProgress();
    void saveProgress();
    // Reports to the service; a failure is logged.
    void sendProgress(double percent, const std::string& identifier);
    void handleAchievementDescriptions(const std::vector<VNHAchievementGameCenter::Description>& descriptions);
    std::shared_ptr<DWKAchievementDescription> ensuredAchievementDescriptionForIdentifier(const std::string& identifier);

    std::shared_ptr<VNHAchievementGameCenter> gameCenter_;
    bool achievementsNeedLoading_ = false;
    bool progressNeedsLoading_ = false;
    std::map<std::string, std::shared_ptr<DWKAchievementDescription>> descriptions_;
    std::map<std::string, std::map<std::string, double>> progress_;
    std::string lastUsedGameCenterID_ = VNHAchievementNoGameCenterID;
    std::vector<std::vector<std::string>> achievementLevels_;
    platform::Array constantAchievementData_;
};
