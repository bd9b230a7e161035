/*
 * Checks how the scores loaded from a player's five boards in three scopes become one set of
 * scores, and how that loading is run. The first part builds score tables by hand and compares the
 * reconciled values and their unpacked contexts. The second part passes in a loader that keeps the
 * completions, so the test chooses when, on which thread and with which error each request is
 * answered; the outcome arrives once the loop is drained.
 */
#include <gtest/gtest.h>

#include <map>

#include "PlayerTestSupport.h"
#include "platform/base/Log.h"
#include "players/VNHLeaderboardReconciler.h"
#include "players/VNHPlayerStats.h"

namespace {

using Table = VNHLeaderboardReconciler::Table;

// One value per scope. The ranks belong to today and the week, where 0 means unranked; table()
// gives the all-time score rank 1.
struct Scope3 {
    int64_t today, week, allTime;
    int64_t rankToday = 1, rankWeek = 1;
};

// Games won with contexts carrying (loss, tie) per scope; total points with games per scope.
Table table(Scope3 won, std::array<std::pair<uint64_t, uint64_t>, 3> lossTie, Scope3 points,
            std::array<uint64_t, 3> games, bool currentSkillMissing) {
    // The first index is the board: 0 games won, 1 current skill, 4 total points. The second is
    // the scope: today, week, all time.
    Table t;
    for (int c = 0; c < 5; ++c)
        for (int s = 0; s < 3; ++s) t[c][s] = VNHLoadedScore{"board", 0, 0, 0};
    const int64_t wonValues[3] = {won.today, won.week, won.allTime};
    const int64_t wonRanks[3] = {won.rankToday, won.rankWeek, 1};
    const int64_t pointValues[3] = {points.today, points.week, points.allTime};
    for (int s = 0; s < 3; ++s) {
        // Placeholders (nothing on the board) carry no skill.
        const uint64_t skill = (lossTie[s].first || lossTie[s].second || games[s]) ? 7 : 0;
        t[0][s] = VNHLoadedScore{"LocalGamesWon", wonValues[s],
                                 VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(lossTie[s].first, lossTie[s].second, skill),
                                 wonRanks[s]};
        t[4][s] = VNHLoadedScore{"VNHLocalTotalPoints", pointValues[s],
                                 VNHPlayerStats::scoreContextForTotalScoreWithTotalGames(games[s], skill), 1};
    }
    // The all-time current skill is the switch: if it is missing, the scopes are summed, and if
    // present, the all-time values stand alone. Its 500 does not reach the games-won context,
    // which keeps skill 7.
    if (currentSkillMissing) t[1][2].reset();
    else t[1][2] = VNHLoadedScore{"VNHLocalCurrentSkill", 500, 99, 1};
    return t;
}

struct Unpacked {
    uint32_t loss, tie;
    uint16_t skill;
};
Unpacked wonContext(uint64_t context) {
    Unpacked u{};
    VNHPlayerStats::disectScoreContextForTotalWin(context, &u.loss, &u.tie, &u.skill);
    return u;
}

TEST(LeaderboardReconcilerTest, ReconciliationCases) {
    struct Case {
        const char* name;
        Table table;
        int64_t localSkill;
        bool forced;
        int64_t won, points;
        uint32_t loss, tie;
        uint16_t skill;
        uint64_t games;
    };
    // With all three scopes, losses are 1 + 3 + 5 = 9 and ties 2 + 1 + 4 = 7. When today's wins
    // equal the week's, today is dropped: 3 + 5 = 8 and 1 + 4 = 5. With the week unranked, the
    // week is dropped: 1 + 5 = 6 and 2 + 4 = 6.
    const std::array<std::pair<uint64_t, uint64_t>, 3> lossTie = {{{1, 2}, {3, 1}, {5, 4}}};  // today, week, all time
    const Case cases[] = {
        {"no scores at all", table({0, 0, 0, 0, 0}, {}, {0, 0, 0}, {}, true), 0, false, 0, 0, 0, 0, 0, 0},
        {"no scores, local skill", table({0, 0, 0, 0, 0}, {}, {0, 0, 0}, {}, true), 450, false, 0, 0, 0, 0, 450, 0},
        {"three scopes summed", table({1, 4, 10, 7, 3}, lossTie, {5, 20, 100}, {{1, 4, 10}}, true), 450, true, 15, 125,
         9, 7, 450, 15},
        {"today equals week: all time and week", table({4, 4, 10, 7, 3}, lossTie, {5, 20, 100}, {{1, 4, 10}}, true), 0,
         true, 14, 120, 8, 5, 7, 14},
        {"week unranked: all time and today", table({1, 4, 10, 7, 0}, lossTie, {5, 20, 100}, {{1, 4, 10}}, true), 0,
         true, 11, 105, 6, 6, 7, 11},
        {"current skill known: no summing", table({1, 4, 10, 7, 3}, lossTie, {5, 20, 100}, {{1, 4, 10}}, false), 0,
         false, 10, 100, 5, 4, 7, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A local skill other than 0 goes into the contexts, as 450 does; with 0 the skill 7 from
        // the loaded contexts is kept.
        const auto result = VNHLeaderboardReconciler::reconcile(c.table, "VNHLocal", c.localSkill);
        EXPECT_EQ(result.forced, c.forced);
        const auto& won = result.scores.at("GamesWon");
        // The scores are keyed by board name without prefix, but this category is not simply
        // prefix plus key, which would give VNHLocalGamesWon.
        EXPECT_EQ(won.category, "LocalGamesWon");
        EXPECT_EQ(won.value, c.won);
        const auto u = wonContext(won.context);
        EXPECT_EQ(u.loss, c.loss);
        EXPECT_EQ(u.tie, c.tie);
        EXPECT_EQ(u.skill, c.skill);
        const auto& points = result.scores.at("TotalPoints");
        // The points follow the choice made for the wins: when those are equal, today's 5 points
        // are dropped although they differ from the week's 20, giving 20 + 100 = 120.
        EXPECT_EQ(points.value, c.points);
        uint64_t games = 0;
        uint16_t skill = 0;
        VNHPlayerStats::disectScoreContextForTotalScore(points.context, &games, &skill);
        EXPECT_EQ(games, c.games);
        EXPECT_EQ(skill, c.skill);
        EXPECT_EQ(result.scores.at("CurrentSkill").category, "VNHLocalCurrentSkill");
    }
}

class LeaderboardLoadTest : public playertest::PlayerTest {};

TEST_F(LeaderboardLoadTest, FifteenRequestsAFailureAndTheRecordOnTheMainThread) {
    signIn->signIn("G:7");
    auto record = VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(
        playertest::FakeCachedPlayer("G:7", "Seven", ""));
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->gameCenterPlayerID()) << record->playerID();

    // Holds the completions unanswered, so the test controls when each one runs.
    std::vector<std::tuple<std::string, int, VNHLeaderboardReconciler::ScoreCompletion>> requests;
    auto loader = [&](const std::string& board, int scope, const std::string& playerID,
                      VNHLeaderboardReconciler::ScoreCompletion completion) {
        EXPECT_EQ(playerID, "G:7");
        requests.emplace_back(board, scope, std::move(completion));
    };
    struct Call {
        bool forced;
        bool hasRecord;
    };
    std::vector<Call> calls;
    auto load = VNHLeaderboardReconciler::start(*record, loader, [&](bool forced, auto stats, auto) {
        EXPECT_TRUE(platform::isMainThread());
        calls.push_back({forced, stats.has_value()});
    });
    // Five boards times three scopes, asked for board by board.
    ASSERT_EQ(requests.size(), 15u);
    EXPECT_EQ(std::get<0>(requests[0]), "LocalGamesWon");

    // Answers arrive on another thread; one fails.
    platform::LogCapture log;
    // Request 4 fails: 4 / 3 gives board 1, the current skill, and the remainder 1 is the scope
    // named in the log line.
    std::thread answers([&] {
        for (size_t i = 0; i < requests.size(); ++i)
            std::get<2>(requests[i])({}, i == 4 ? std::optional<platform::Error>(platform::Error{"GKErrorDomain", 3, {}})
                                                : std::nullopt);
    });
    answers.join();
    // The answers came from another thread, so the callback waits in the main loop until it is
    // drained.
    loop().drain();
    // One callback for fifteen answers. A single failure is enough to make it forced and without a
    // record.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].forced);
    EXPECT_FALSE(calls[0].hasRecord);
    EXPECT_TRUE(log.contains("Error fetching VNHLocalCurrentSkill score for scope 1."));

    // The next load gets every answer: one reconciliation, with a record.
    requests.clear();
    // Both loads write into the same lists, so the old entries have to go before the second is
    // counted.
    calls.clear();
    load = VNHLeaderboardReconciler::start(*record, loader, [&](bool forced, auto stats, auto) {
        calls.push_back({forced, stats.has_value()});
    });
    // An answer with neither score nor error still counts as an answer, so the load completes with
    // a record.
    for (auto& request : requests) std::get<2>(request)({}, std::nullopt);
    loop().drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].forced);
    EXPECT_TRUE(calls[0].hasRecord);
}

TEST_F(LeaderboardLoadTest, ARecordWithoutGameCenterIDIsLogged) {
    platform::LogCapture log;
    int requests = 0;
    auto load = VNHLeaderboardReconciler::start(
        *players()->playerForPlayerID("ME:1"),
        [&](const std::string&, int, const std::string&, VNHLeaderboardReconciler::ScoreCompletion) { ++requests; },
        [](bool, auto, auto) { FAIL(); });
    // Without the ID the start returns null and sends no request, and the callback would fail the
    // test if it were called.
    EXPECT_EQ(load, nullptr);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(log.contains("Unexpected nil gameCenterID of"));
}

}  // namespace
