// The achievements' and leaderboards' way to the game service: the platform's
// game kit, with every completion brought back to the main thread.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "players/VNHAchievementManager.h"
#include "players/VNHLeaderboardReconciler.h"

class VNHGameKitAchievementGameCenter : public VNHAchievementGameCenter {
public:
    bool isLocalPlayerAuthenticated() const override;
    std::string localPlayerID() const override;
    void reportAchievement(const std::string& identifier, double percent, ErrorCompletion completion) override;
    void loadAchievements(std::function<void(std::vector<std::pair<std::string, double>>,
                                             std::optional<platform::Error>)> completion) override;
    void loadAchievementDescriptions(
        std::function<void(std::vector<Description>, std::optional<platform::Error>)> completion) override;
    void resetAchievements(ErrorCompletion completion) override;

    // One score to its board; nothing while nobody is signed in. A failure is
    // logged; the next report sends the statistics again. `activity`, when
    // given, is told when the report goes out (true) and when it is answered.
    static void reportScore(int64_t value, uint64_t context, const std::string& category,
                            std::function<void(bool)> activity = {});
    // The single player's score of a board in a time scope, as the
    // leaderboard reconciliation asks for it.
    static VNHLeaderboardReconciler::ScoreLoader scoreLoader();
};
