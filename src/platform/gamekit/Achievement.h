// Achievements: progress in percent per player and achievement, of which the
// service keeps the highest ever reported; and the descriptions of the game's
// achievements, as whoever runs the service defined them.
//
// Any thread; completions on a worker thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform::gamekit {

class GameKitSession;

class Achievement {
public:
    using ErrorCompletion = std::function<void(std::optional<Error> error)>;
    using AchievementsCompletion =
        std::function<void(std::vector<std::shared_ptr<Achievement>> achievements, std::optional<Error> error)>;

    explicit Achievement(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    double percentComplete() const { return percentComplete_; }
    void setPercentComplete(double percent) { percentComplete_ = percent; }
    bool isCompleted() const { return percentComplete_ >= 100.0; }
    Date lastReportedDate() const { return lastReportedDate_; }

    void reportAchievementWithCompletionHandler(ErrorCompletion completion,
                                                std::shared_ptr<GameKitSession> session = nullptr);
    static void reportAchievements(const std::vector<std::shared_ptr<Achievement>>& achievements,
                                   ErrorCompletion completion, std::shared_ptr<GameKitSession> session = nullptr);
    // The local player's progress.
    static void loadAchievementsWithCompletionHandler(AchievementsCompletion completion,
                                                      std::shared_ptr<GameKitSession> session = nullptr);
    // Forgets all of the local player's progress.
    static void resetAchievementsWithCompletionHandler(ErrorCompletion completion,
                                                       std::shared_ptr<GameKitSession> session = nullptr);

private:
    std::string identifier_;
    double percentComplete_ = 0;
    Date lastReportedDate_;
};

class AchievementDescription {
public:
    using DescriptionsCompletion = std::function<void(std::vector<std::shared_ptr<AchievementDescription>> descriptions,
                                                      std::optional<Error> error)>;

    std::string identifier, title, achievedDescription, unachievedDescription;
    int64_t maximumPoints = 0;
    bool hidden = false;

    static void loadAchievementDescriptionsWithCompletionHandler(DescriptionsCompletion completion,
                                                                 std::shared_ptr<GameKitSession> session = nullptr);
};

}  // namespace platform::gamekit
