// Statistics back from the leaderboards: the fifteen scores (five boards,
// three time scopes) of one of the local player's records are loaded side by
// side and, once all arrived, reconciled into one score per board and a
// statistics record the player record may adopt. Statistics made on another
// device, or before the app was installed again, come back this way.
//
// Threads: start() on the main thread, which is where the record's
// fixed-point skill is read; the score requests may complete on any thread
// (the table is guarded); the completion is always called on the main thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/VNHGameStateSerializationPlayerStats.h"
#include "platform/base/Error.h"

class VNHPlayer;

// A score as the leaderboards hold it; rank 0 for placeholders made here.
struct VNHLoadedScore {
    std::string category;
    int64_t value = 0;
    uint64_t context = 0;
    int64_t rank = 0;
};

class VNHLeaderboardReconciler : public std::enable_shared_from_this<VNHLeaderboardReconciler> {
public:
    // Board suffixes in loading order.
    static const std::array<const char*, 5>& suffixes();
    // "Local" + "GamesWon" for the local games-won board, else prefix + suffix.
    static std::string boardID(const std::string& prefix, const std::string& suffix);

    // One request: the player's score of the board in the time scope (0 today,
    // 1 week, 2 all time).
    using ScoreCompletion = std::function<void(std::vector<VNHLoadedScore> scores, std::optional<platform::Error> error)>;
    using ScoreLoader = std::function<void(const std::string& boardID, int scope, const std::string& playerID,
                                           ScoreCompletion completion)>;
    // forced, the rebuilt statistics (nothing after a failed request), the new
    // score per suffix.
    using Completion = std::function<void(bool forced, std::optional<VNHGameStateSerializationPlayerStats> record,
                                          std::map<std::string, VNHLoadedScore> scores)>;

    // For the record: nothing happens when the record has no Game Center id
    // (logged). The completion may be called once per failed request.
    static std::shared_ptr<VNHLeaderboardReconciler> start(VNHPlayer& record, ScoreLoader loader, Completion completion);

    // The reconciliation of a complete table [suffix][scope]; an absent
    // all-time current skill is marked by nullopt. `localFixedPointSkill` is
    // the record's, read on the main thread.
    using Table = std::array<std::array<std::optional<VNHLoadedScore>, 3>, 5>;
    struct Result {
        bool forced = false;
        std::map<std::string, VNHLoadedScore> scores;
    };
    static Result reconcile(Table table, const std::string& prefix, int64_t localFixedPointSkill);

private:
    VNHLeaderboardReconciler(std::string prefix, std::string playerID, int64_t localFixedPointSkill, Completion completion);
    void requestFinished(size_t suffix, int scope, std::vector<VNHLoadedScore> scores, std::optional<platform::Error> error);

    const std::string prefix_, playerID_;
    const int64_t localFixedPointSkill_;
    Completion completion_;
    std::mutex lock_;
    Table table_;
    std::array<std::array<bool, 3>, 5> filled_{};
    bool missingCurrentSkill_ = false, failed_ = false, reconciled_ = false;
};
