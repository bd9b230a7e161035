// One achievement as the game shows it: title, the texts before and after it
// is completed, and the level whose medal it wears (0 when none). Read from
// the bundle's table, refreshed from Game Center and cached in the user
// defaults in its dictionary form.
//
// Threads: main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

class DWKAchievementDescription {
public:
    explicit DWKAchievementDescription(std::string identifier) : identifier_(std::move(identifier)) {}
    // Keys "id" (required), "title", "unachievedDescription",
    // "achievedDescription", "level"; nullptr without an "id".
    static std::shared_ptr<DWKAchievementDescription> initWithDictionaryRepresentation(const platform::Value& dictionary);
    platform::Value dictionaryRepresentation() const;

    // Takes the texts of Game Center's description of the same achievement;
    // the level is ours and stays.
    void updateWithGKAchievementDescription(const std::string& identifier, const std::optional<std::string>& title,
                                            const std::optional<std::string>& achievedDescription,
                                            const std::optional<std::string>& unachievedDescription);

    const std::string& identifier() const { return identifier_; }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> value) { title_ = std::move(value); }
    const std::optional<std::string>& achievedDescription() const { return achievedDescription_; }
    void setAchievedDescription(std::optional<std::string> value) { achievedDescription_ = std::move(value); }
    const std::optional<std::string>& unachievedDescription() const { return unachievedDescription_; }
    void setUnachievedDescription(std::optional<std::string> value) { unachievedDescription_ = std::move(value); }
    int32_t level() const { return level_; }
    void setLevel(int32_t value) { level_ = value; }

    // The bundle image name of the medal for the level.
    std::string image() const;
    static std::string imageNameForLevel(int64_t level);
    bool isCombinedLevelAchievement() const;
    std::string description() const;

private:
    std::string identifier_;
    std::optional<std::string> title_, achievedDescription_, unachievedDescription_;
    int32_t level_ = 0;
};
