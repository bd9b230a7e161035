// Leaderboard scores: a 64-bit value and a 64-bit context per report, kept by
// the service per board; a leaderboard query gives each player's best score in
// a time scope (today, this week, all time), ranked from 1, for everyone, for
// friends, or for given players.
//
// Any thread; completions on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform::gamekit {

class GameKitSession;

enum LeaderboardTimeScope : int { LeaderboardTimeScopeToday = 0, LeaderboardTimeScopeWeek = 1, LeaderboardTimeScopeAllTime = 2 };
enum LeaderboardPlayerScope : int { LeaderboardPlayerScopeGlobal = 0, LeaderboardPlayerScopeFriendsOnly = 1 };

class Score {
public:
    using ErrorCompletion = std::function<void(std::optional<Error> error)>;

    explicit Score(std::string category) : category_(std::move(category)) {}
    const std::string& category() const { return category_; }
    int64_t value() const { return value_; }
    void setValue(int64_t value) { value_ = value; }
    uint64_t context() const { return context_; }
    void setContext(uint64_t context) { context_ = context; }
    // Set on scores that come from the service.
    const std::string& playerID() const { return playerID_; }
    int64_t rank() const { return rank_; }
    Date date() const { return date_; }

    void reportScoreWithCompletionHandler(ErrorCompletion completion, std::shared_ptr<GameKitSession> session = nullptr);
    static void reportScores(const std::vector<std::shared_ptr<Score>>& scores, ErrorCompletion completion,
                             std::shared_ptr<GameKitSession> session = nullptr);

private:
    friend class Leaderboard;
    std::string category_;
    int64_t value_ = 0;
    uint64_t context_ = 0;
    std::string playerID_;
    int64_t rank_ = 0;
    Date date_;
};

class Leaderboard {
public:
    using ScoresCompletion = std::function<void(std::vector<std::shared_ptr<Score>> scores, std::optional<Error> error)>;

    Leaderboard() = default;
    // A query for these players only.
    explicit Leaderboard(std::vector<std::string> playerIDs) : playerIDs_(std::move(playerIDs)) {}

    const std::string& category() const { return category_; }
    void setCategory(std::string category) { category_ = std::move(category); }
    int timeScope() const { return timeScope_; }
    void setTimeScope(int scope) { timeScope_ = scope; }
    int playerScope() const { return playerScope_; }
    void setPlayerScope(int scope) { playerScope_ = scope; }
    // Ranks from `location` (1 and up), at most `length` (up to 100) scores.
    void setRange(int location, int length) {
        rangeLocation_ = location;
        rangeLength_ = length;
    }
    const std::vector<std::string>& playerIDs() const { return playerIDs_; }

    void loadScoresWithCompletionHandler(ScoresCompletion completion, std::shared_ptr<GameKitSession> session = nullptr);

private:
    std::string category_;
    int timeScope_ = LeaderboardTimeScopeAllTime;
    int playerScope_ = LeaderboardPlayerScopeGlobal;
    int rangeLocation_ = 1;
    int rangeLength_ = 25;
    std::vector<std::string> playerIDs_;
};

}  // namespace platform::gamekit
