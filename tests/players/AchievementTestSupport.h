// Helpers of the achievement tests: a game service stand-in that records what
// is reported and holds loads until the test answers them, and the bridge that
// lets the player records' level rule read the achievement manager.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/UserDefaults.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayerGameCenterServices.h"

namespace achievementtest {

// Reports are answered at once, while the two kinds of load stay open until a test calls the
// stored completion. That lets a test look at the manager while a load is still under way.
class FakeAchievementGameCenter : public VNHAchievementGameCenter {
public:
    bool authenticated = false;
    std::string localID;
    std::vector<std::pair<std::string, double>> reports;
    bool failReports = false;
    // A completion stays in the list after it has been called, so a test that expects a new load
    // should compare sizes or clear the list first.
    std::vector<std::function<void(std::vector<std::pair<std::string, double>>, std::optional<platform::Error>)>>
        pendingProgressLoads;
    std::vector<std::function<void(std::vector<Description>, std::optional<platform::Error>)>> pendingDescriptionLoads;
    // Shows minus hides: 0 means that every show was matched by a hide, and a negative value means
    // one hide too many.
    int indicator = 0;

    bool isLocalPlayerAuthenticated() const override { return authenticated; }
    std::string localPlayerID() const override { return localID; }
    void reportAchievement(const std::string& id, double percent, ErrorCompletion completion) override {
        // Recorded before the completion runs and also when failReports is set, so the list holds
        // attempts, not successes.
        reports.emplace_back(id, percent);
        completion(failReports ? std::optional<platform::Error>(platform::Error{"GKErrorDomain", 3, {}}) : std::nullopt);
    }
    void loadAchievements(std::function<void(std::vector<std::pair<std::string, double>>,
                                             std::optional<platform::Error>)> completion) override {
        pendingProgressLoads.push_back(std::move(completion));
    }
    void loadAchievementDescriptions(
        std::function<void(std::vector<Description>, std::optional<platform::Error>)> completion) override {
        pendingDescriptionLoads.push_back(std::move(completion));
    }
    void resetAchievements(ErrorCompletion completion) override { completion(std::nullopt); }
    void setNetworkActivityIndicatorVisible(bool visible) override { indicator += visible ? 1 : -1; }

    // Searches from the newest report backwards. An id that was never reported gives -1, which
    // cannot be mistaken for a percentage.
    double lastReport(const std::string& id) const {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->first == id) return it->second;
        return -1;
    }
    size_t reportCount(const std::string& id) const {
        size_t n = 0;
        for (const auto& r : reports) n += r.first == id;
        return n;
    }
};

// The level rule of the player records asks the achievement manager.
class ManagerPlayerServices : public VNHPlayerGameCenterServices {
public:
    std::vector<std::string> achievementIdentifiersForLevelIndex(uint64_t index) const override {
        // The manager may have no answer for a level. That becomes an empty list here, so the
        // level rule sees no difference between an unknown level and one without achievements.
        return VNHAchievementManager::achievementManager()->achievementIdentifiersForLevelIndex(index).value_or(
            std::vector<std::string>{});
    }
    double progressOfAchievementIdentifier(const std::string& id) const override {
        return VNHAchievementManager::achievementManager()->progressOfAchievementIdentifier(id);
    }
    void revealHiddenAchievementByAchievementIdentifier(const std::string& id) override {
        VNHAchievementManager::achievementManager()->revealHiddenAchievementByAchievementIdentifier(id);
    }
};

}  // namespace achievementtest
