/*
 * Turns one player's leaderboard scores into a single score per board. start() picks the boards
 * and sends a request for each board and scope; every answer lands in a table guarded by one lock,
 * with a parallel grid of flags showing which slots have been answered. The answer that completes
 * the grid triggers reconcile(), which works on a copy of the table, and the outcome is then
 * posted to the main thread. A single failed request rules out reconciliation for the whole run.
 */
#include "players/VNHLeaderboardReconciler.h"

#include <algorithm>

#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerStats.h"

namespace {
// These values index both suffixes() and the rows of the table, so their order has to match the
// strings below.
enum { GamesWon, CurrentSkill, BestSkill, CurrentPoints, TotalPoints };
constexpr int kAllTime = 2, kWeek = 1, kToday = 0;
}  // namespace

const std::array<const char*, 5>& VNHLeaderboardReconciler::suffixes() {
    static const std::array<const char*, 5> all = {"GamesWon", "CurrentSkill", "BestSkill", "CurrentPoints",
                                                   "TotalPoints"};
    return all;
}

std::string VNHLeaderboardReconciler::boardID(const std::string& prefix, const std::string& suffix) {
    if (prefix == "VNHLocal" && suffix == "GamesWon") return "Local" + suffix;
    return prefix + suffix;
}

VNHLeaderboardReconciler::VNHLeaderboardReconciler(std::string prefix, std::string playerID,
                                                   int64_t localFixedPointSkill, Completion completion)
    : prefix_(std::move(prefix)),
      playerID_(std::move(playerID)),
      localFixedPointSkill_(localFixedPointSkill),
      completion_(std::move(completion)) {}

std::shared_ptr<VNHLeaderboardReconciler> VNHLeaderboardReconciler::start(VNHPlayer& record, ScoreLoader loader,
                                                                          Completion completion) {
    const auto stats = record.ensuredPlayerStatsRecord();
    const auto id = record.gameCenterPlayerID();
    if (!id) {
        platform::logf("Unexpected nil gameCenterID of %@", record.playerID());
        return nullptr;
    }
    const std::string prefix = record.playerID().rfind("L", 0) == 0 ? "VNHLocal" : "VNHOnline";
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<VNHLeaderboardReconciler> load(
        new VNHLeaderboardReconciler(prefix, *id, stats ? stats->fixedPointSkill() : 0, std::move(completion)));
    // Each callback captures the shared pointer, which keeps the reconciler alive until the last
    // answer even if the caller drops the returned one. The lock is not held here, so a loader may
    // also answer before it returns.
    for (size_t c = 0; c < 5; ++c)
        for (int scope = 0; scope < 3; ++scope)
            loader(boardID(prefix, suffixes()[c]), scope, *id,
                   [load, c, scope](std::vector<VNHLoadedScore> scores, std::optional<platform::Error> error) {
                       load->requestFinished(c, scope, std::move(scores), std::move(error));
                   });
    return load;
}

void VNHLeaderboardReconciler::requestFinished(size_t c, int scope, std::vector<VNHLoadedScore> scores,
                                               std::optional<platform::Error> error) {
    // Filled under the lock but posted only after it is released. It holds copies of what it
    // needs, so it does not touch the members later.
    std::function<void()> call;
    {
        std::lock_guard guard(lock_);
        const std::string board = boardID(prefix_, suffixes()[c]);
        // A single score wins even when an error came with it; the error counts only when there is
        // no such score.
        if (scores.size() == 1) {
            table_[c][scope] = scores.front();
        } else if (error) {
            platform::logf("Error fetching %@ score for scope %@. (Error: %@)", board, scope,
                           platform::format("%@ %ld", error->domain, error->code));
            // Never cleared, so later answers can still fill their slots but no longer lead to a
            // reconciliation.
            failed_ = true;
            auto completion = completion_;
            call = [completion] { completion(true, std::nullopt, {}); };
        } else if (c == CurrentSkill && scope == kAllTime) {
            // The slot stays empty instead of getting a zero, because reconcile() takes the
            // absence of this one score as its signal to consider summing scopes.
            missingCurrentSkill_ = true;
        } else {
            // reconcile() dereferences every other slot, so an answer without exactly one score
            // needs a placeholder. Its rank 0 also keeps it from passing the rank checks there.
            table_[c][scope] = VNHLoadedScore{board, 0, 0, 0};
        }
        if (!error || scores.size() == 1) filled_[c][scope] = true;
        bool all = !failed_ && !reconciled_;
        for (const auto& row : filled_)
            for (bool f : row) all = all && f;
        if (all) {
            // Set under the same lock as the check, so the rebuilt statistics are delivered at
            // most once.
            reconciled_ = true;
            Table table = table_;
            if (missingCurrentSkill_) table[CurrentSkill][kAllTime].reset();
            const Result result = reconcile(table, prefix_, localFixedPointSkill_);
            const std::string playerID = playerID_;
            auto with = [&](int suffix) {
                const auto& s = result.scores.at(suffixes()[suffix]);
                return VNHLeaderboardScore{playerID, s.value, s.context};
            };
            const auto record = VNHPlayerStats::bestEffortStatsForBestSkillScore(
                with(BestSkill), with(CurrentSkill), with(GamesWon), with(TotalPoints), with(CurrentPoints));
            auto completion = completion_;
            call = [completion, result, record] { completion(result.forced, record, result.scores); };
        }
    }
    // The record is adopted by store objects, which live on the main thread.
    if (call) platform::dispatchAsyncMain(std::move(call));
}

VNHLeaderboardReconciler::Result VNHLeaderboardReconciler::reconcile(Table table, const std::string& prefix,
                                                                     int64_t localFixedPointSkill) {
    Result result;
    const bool missing = !table[CurrentSkill][kAllTime];
    if (missing) table[CurrentSkill][kAllTime] = VNHLoadedScore{boardID(prefix, "CurrentSkill"), 0, 0, 0};
    // Dereferences without a check: apart from the all-time current skill, filled in just above,
    // the caller must supply every slot.
    auto score = [&](int c, int s) -> const VNHLoadedScore& { return *table[c][s]; };
    const auto& G2 = score(GamesWon, kAllTime);
    const auto& G1 = score(GamesWon, kWeek);
    const auto& G0 = score(GamesWon, kToday);
    // Which scopes are summed: 3 = all three, 2 = all time and week, 1 = all time and today, 0 = none.
    int summing = 0;
    // Summing needs a missing all-time skill, a shorter scope with fewer wins than all time, and a
    // real rank there. With 50 wins all time, 12 this week and 3 today, all ranked, the result is
    // 3 and the games-won value becomes 65. With 12, 12 and 3 the week is passed over, the result
    // is 1 and the value is 15.
    if (missing && G2.value > G1.value && G1.rank >= 1)
        summing = (G1.value > G0.value && G0.rank >= 1) ? 3 : 2;
    else if (missing && G2.value > G0.value && G0.rank >= 1)
        summing = 1;
    result.forced = summing != 0;

    for (int c = 0; c < 5; ++c) {
        const std::string board = boardID(prefix, suffixes()[c]);
        const VNHLoadedScore* byScope[3] = {&score(c, kToday), &score(c, kWeek), &score(c, kAllTime)};
        const auto& A = *byScope[kAllTime];
        VNHLoadedScore made{board, A.value, A.context, 0};
        if (c == GamesWon || c == TotalPoints) {
            uint64_t games[3] = {}, loss[3] = {}, tie[3] = {}, skill[3] = {};
            for (int s = 0; s < 3; ++s) {
                if (c == GamesWon) {
                    uint32_t l = 0, t = 0;
                    uint16_t k = 0;
                    VNHPlayerStats::disectScoreContextForTotalWin(byScope[s]->context, &l, &t, &k);
                    loss[s] = l, tie[s] = t, skill[s] = k;
                } else {
                    uint64_t g = 0;
                    uint16_t k = 0;
                    VNHPlayerStats::disectScoreContextForTotalScore(byScope[s]->context, &g, &k);
                    games[s] = g, skill[s] = k;
                }
            }
            int64_t value = A.value;
            // Without summing, value, games and skill come from all time, while losses and ties
            // take the highest count of the three scopes.
            uint64_t g = games[kAllTime], l = std::max({loss[0], loss[1], loss[2]}),
                     t = std::max({tie[0], tie[1], tie[2]}), k = skill[kAllTime];
            auto sum = [&](std::initializer_list<int> scopes) {
                // Starts again from zero, dropping the all-time defaults. Counts add up across the
                // scopes, but skill takes the maximum because it is a level and not a count.
                value = 0, g = l = t = k = 0;
                for (int s : scopes) {
                    value += byScope[s]->value;
                    g += games[s], l += loss[s], t += tie[s];
                    k = std::max(k, skill[s]);
                }
            };
            if (summing == 3) sum({kAllTime, kWeek, kToday});
            if (summing == 2) sum({kAllTime, kWeek});
            if (summing == 1) sum({kAllTime, kToday});
            // A local skill of at least 1 replaces whatever the contexts held; 0, which start()
            // also passes when there are no statistics, leaves the loaded skill in place.
            if (localFixedPointSkill >= 1) k = uint64_t(localFixedPointSkill);
            made.value = value;
            made.context = c == GamesWon ? VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(l, t, k)
                                         : VNHPlayerStats::scoreContextForTotalScoreWithTotalGames(g, k);
        }
        result.scores[suffixes()[c]] = made;
    }
    return result;
}
