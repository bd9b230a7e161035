/*
 * Checks the win, tie and loss record of a player: how results move the skill and its packed
 * history, how counts and skill are squeezed into 64-bit score contexts, and how a record is
 * rebuilt from such scores. Most tests are tables of worked cases, with a new record wherever a
 * case changes one, so no case inherits another's counts. The packing tests write the expected bit
 * patterns out as numbers, and the rebuild tests then use the same packers to make their input. A
 * change to the bit layout therefore shows up first in the packing tests.
 */
#include <gtest/gtest.h>

#include <limits>

#include "PlayerTestSupport.h"
#include "platform/base/Log.h"

using playertest::PlayerTest;

namespace {

class PlayerStats : public PlayerTest {
protected:
    // Inserts a bare record straight into the store context, tied to no player. Its starting
    // values are thus those of the record itself, not those a player gives to a record it creates.
    std::shared_ptr<VNHPlayerStats> fresh() { return context()->insert<VNHPlayerStats>(VNHPlayerStats::kEntityName); }
};

TEST_F(PlayerStats, NewRecordStartsKnownAtLevelOneWithNothingCounted) {
    auto stats = fresh();
    EXPECT_EQ(stats->totalWin(), 0);
    EXPECT_EQ(stats->totalTie(), 0);
    EXPECT_EQ(stats->totalLoss(), 0);
    EXPECT_EQ(stats->totalScore(), 0);
    EXPECT_EQ(stats->currentSkill(), 0.0);
    EXPECT_EQ(stats->skillChangeHistory(), 0);
    // A bare record starts as known, whereas one created through a player can start as unknown.
    EXPECT_EQ(stats->playerStatsStatus(), PlayerStatsStatusKnown);
    EXPECT_EQ(stats->currentLevel(), 1);
    EXPECT_EQ(stats->totalGames(), 0u);
}

// --- Skill ---

TEST_F(PlayerStats, SkillMovesAsARunningAverageOfResults) {
    // The new skill is 93% of the old one plus 7% of the result, where a loss is 0, a tie 0.5 and
    // a win 1. From 0.5 a win gives 0.465 + 0.07 = 0.535. A skill equal to the result stays where
    // it is, so repeated results cannot push it outside 0 to 1.
    struct Case {
        double before, result, after;
    };
    const Case cases[] = {
        {0.5, 1.0, 0.535}, {0.5, 0.0, 0.465}, {0.5, 0.5, 0.5}, {0.0, 1.0, 0.07}, {1.0, 0.0, 0.93}, {1.0, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        auto stats = fresh();
        stats->setCurrentSkill(c.before);
        stats->updateSkillWithResult(c.result);
        EXPECT_DOUBLE_EQ(stats->currentSkill(), c.after) << c.before << " after " << c.result;
    }
}

TEST_F(PlayerStats, ResultCodesAreLossTieWin) {
    // The codes are stored numbers: loss is 1, tie 2 and win 3, which leaves 0 free to mean that
    // no result is there.
    EXPECT_EQ(VNHPlayerStats::skillResultCodeForResult(0.0), SkillResultCodeLoss);
    EXPECT_EQ(VNHPlayerStats::skillResultCodeForResult(0.5), SkillResultCodeTie);
    EXPECT_EQ(VNHPlayerStats::skillResultCodeForResult(1.0), SkillResultCodeWin);
}

TEST_F(PlayerStats, HistoryKeepsTheSixNewestResultsAndGivesTheTrend) {
    constexpr double W = 1.0, T = 0.5, L = 0.0;
    // The history holds two bits per result with the newest in the lowest bits, so win, loss, tie
    // becomes 3 * 16 + 1 * 4 + 2 = 54. The trend is a weighted mean: a neutral 0.5 with weight 1,
    // the newest result with weight 3, the next with 2 and older ones with 1 each. For the same
    // three results that is (0.5 + 1.5 + 0 + 1) / 7 = 3/7.
    struct Case {
        std::vector<double> results;  // oldest first
        int16_t history;
        double trend;
    };
    const Case cases[] = {
        {{}, 0, 0.5},
        {{W}, 3, (0.5 + 3.0) / 4.0},
        {{L}, 1, 0.5 / 4.0},
        {{T}, 2, 0.5},
        {{W, L, T}, 3 * 16 + 1 * 4 + 2, 3.0 / 7.0},
        // The oldest of seven falls out: six wins remain.
        {{L, W, W, W, W, W, W}, 0xFFF, (0.5 + 3 + 2 + 1 + 1 + 1 + 1) / 10.0},
        {{W, W, W, W, W, W, L}, 0xFFD, (0.5 + 0 + 2 + 1 + 1 + 1 + 1) / 10.0},
    };
    for (const auto& c : cases) {
        auto stats = fresh();
        for (double r : c.results) stats->updateSkillWithResult(r);
        EXPECT_EQ(stats->skillChangeHistory(), c.history) << ::testing::PrintToString(c.results);
        EXPECT_DOUBLE_EQ(stats->skillTrend(), c.trend) << ::testing::PrintToString(c.results);
    }
}

TEST_F(PlayerStats, TrendOfAdoptedHistoriesReadsAtMostSevenCodes) {
    // Histories taken over from elsewhere may hold more than the six codes that updating keeps.
    // 0x7FFF is seven wins in the low 14 bits and a loss above them; counting the loss would make
    // the divisor 12 instead of 11.
    struct Case {
        int16_t history;
        double trend;
    };
    const Case cases[] = {
        // Eight codes, the oldest a loss: only the seven newest wins count.
        {0x7FFF, (0.5 + 3 + 2 + 1 + 1 + 1 + 1 + 1) / 11.0},
        // A gap (code 0) ends the history.
        {int16_t(3 | (0 << 2) | (1 << 4)), (0.5 + 3.0) / 4.0},
        // With its top bit set the history is negative: its signed remainder is
        // no result code, so it reads as empty.
        {int16_t(-1), 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VNHPlayerStats::skillTrendForHistory(c.history), c.trend) << c.history;
}

TEST_F(PlayerStats, FixedPointAndRoundedSkillRoundHalvesAwayFromZero) {
    // Both conversions work in thousandths: 0.4995 is 499.5 thousandths and becomes 500, while
    // -0.0005 goes away from zero to -1. The fixed-point value is the integer, the rounded skill
    // the same number divided by 1000.
    struct Case {
        double skill;
        int64_t fixedPoint;
        double rounded;
    };
    const Case cases[] = {
        {0.4995, 500, 0.5}, {0.12345, 123, 0.123}, {1.0, 1000, 1.0}, {0.0, 0, 0.0}, {0.4567, 457, 0.457},
        {-0.0005, -1, -0.001},
    };
    for (const auto& c : cases) {
        auto stats = fresh();
        stats->setCurrentSkill(c.skill);
        EXPECT_EQ(stats->fixedPointSkill(), c.fixedPoint) << c.skill;
        EXPECT_DOUBLE_EQ(VNHPlayer::roundedSkillForSkill(c.skill), c.rounded) << c.skill;
    }
}

// --- Score contexts ---

TEST_F(PlayerStats, TotalWinContextPacksCappedLossesTiesAndSkill) {
    // From the lowest bit up, the context holds 30 bits of losses, 24 bits of ties and 10 bits of
    // skill. Counts that are too large stop at their maximum, because a carry would spill into the
    // neighbouring field. The skill is cut instead: 1024 needs an eleventh bit and reads back as
    // 0, so callers must stay below 1024.
    struct Case {
        uint64_t loss, tie, skill;
        uint64_t context;
        uint32_t unpackedLoss, unpackedTie;
        uint16_t unpackedSkill;
    };
    const Case cases[] = {
        {5, 2, 500, 0x7D00000080000005ull, 5, 2, 500},
        {1073741823, 0, 0, 0x3FFFFFFF, 1073741823, 0, 0},
        {1073741824, 0, 0, 0x3FFFFFFF, 1073741823, 0, 0},  // losses above the cap
        {0, 16777216, 0, 0xFFFFFFull << 30, 0, 16777215, 0},  // ties above the cap
        {0, 0, 1000, 1000ull << 54, 0, 0, 1000},
        {7, 9, 1024, 7 + (9ull << 30), 7, 9, 0},  // only the skill's low ten bits fit
    };
    for (const auto& c : cases) {
        const uint64_t context = VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(c.loss, c.tie, c.skill);
        EXPECT_EQ(context, c.context) << c.loss << "/" << c.tie << "/" << c.skill;
        uint32_t loss = 0, tie = 0;
        uint16_t skill = 0;
        VNHPlayerStats::disectScoreContextForTotalWin(context, &loss, &tie, &skill);
        EXPECT_EQ(loss, c.unpackedLoss);
        EXPECT_EQ(tie, c.unpackedTie);
        EXPECT_EQ(skill, c.unpackedSkill);
    }
}

TEST_F(PlayerStats, TwoCountContextsAndGamesContextsRoundTrip) {
    uint32_t a = 0, b = 0;
    // The first argument goes into the high 32 bits and the second into the low 32. A low half of
    // 0xFFFFFFFF shows that a full count does not leak into the upper one.
    const uint64_t best = VNHPlayerStats::scoreContextForBestSkillWithTotalWin(7, 3);
    EXPECT_EQ(best, (7ull << 32) + 3);
    VNHPlayerStats::disectScoreContextForBestSkill(best, &a, &b);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 3u);

    const uint64_t current = VNHPlayerStats::scoreContextForCurrentSkillWithTotalTie(4, 0xFFFFFFFF);
    EXPECT_EQ(current, (4ull << 32) + 0xFFFFFFFF);
    VNHPlayerStats::disectScoreContextForCurrentSkill(current, &a, &b);
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 0xFFFFFFFFu);

    // Both packers are read by both unpackers, which pins the two boards to one layout: games from
    // bit 0, skill from bit 54.
    for (auto pack : {&VNHPlayerStats::scoreContextForTotalScoreWithTotalGames,
                      &VNHPlayerStats::scoreContextForCurrentScoreWithTotalGames}) {
        const uint64_t context = pack(10, 1000);
        EXPECT_EQ(context, 10 + (1000ull << 54));
        for (auto unpack : {&VNHPlayerStats::disectScoreContextForTotalScore,
                            &VNHPlayerStats::disectScoreContextForCurrentScore}) {
            uint64_t games = 0;
            uint16_t skill = 0;
            unpack(context, &games, &skill);
            EXPECT_EQ(games, 10u);
            EXPECT_EQ(skill, 1000);
        }
    }
    // A reader takes 34 bits of games, whatever lies between them and the skill.
    uint64_t games = 0;
    VNHPlayerStats::disectScoreContextForTotalScore((1ull << 40) | 0x3FFFFFFFFull, &games, nullptr);
    EXPECT_EQ(games, 0x3FFFFFFFFull);
}

TEST_F(PlayerStats, UnpackersSkipMissingPlaces) {
    uint32_t only = 0;
    uint16_t skill = 0;
    VNHPlayerStats::disectScoreContextForBestSkill(0x0000000500000006ull, nullptr, &only);
    EXPECT_EQ(only, 6u);
    VNHPlayerStats::disectScoreContextForCurrentSkill(0x0000000500000006ull, &only, nullptr);
    EXPECT_EQ(only, 5u);
    VNHPlayerStats::disectScoreContextForTotalWin(0x7D00000080000005ull, nullptr, nullptr, &skill);
    EXPECT_EQ(skill, 500);
    // Nothing is expected here beyond returning normally when no place for a value is given.
    VNHPlayerStats::disectScoreContextForCurrentScore(0x7D00000000000005ull, nullptr, nullptr);
}

TEST_F(PlayerStats, RecordPacksItsOwnValues) {
    auto stats = fresh();
    stats->setTotalWin(12);
    stats->setTotalTie(2);
    stats->setTotalLoss(5);
    stats->setTotalScore(345);
    stats->setCurrentSkill(0.5);
    // The high half carries the wins on this board but the ties on the next one; the low half
    // carries the losses on both.
    EXPECT_EQ(stats->scoreContextForBestSkill(), (12ull << 32) + 5);
    EXPECT_EQ(stats->scoreContextForCurrentSkill(), (2ull << 32) + 5);
    EXPECT_EQ(stats->scoreContextForTotalWin(), 0x7D00000080000005ull);
    // The game count is derived, 12 + 2 + 5 = 19, and the skill 0.5 is packed as 500. The points,
    // 345, are not part of the context.
    EXPECT_EQ(stats->scoreContextForTotalScore(), 19 + (500ull << 54));
    EXPECT_EQ(stats->scoreContextForCurrentScore(), 19 + (500ull << 54));
}

// --- Statistics rebuilt from leaderboard scores ---

TEST_F(PlayerStats, BestEffortStatsTakeTotalsFromTheScoresAndTheirContexts) {
    // Wins come from the value of the games-won score, losses and ties from the contexts. The
    // totals agree with the 31 games in the last context: 20 + 8 + 3.
    const VNHLeaderboardScore best{"G:5", 700, VNHPlayerStats::scoreContextForBestSkillWithTotalWin(20, 8)};
    const VNHLeaderboardScore won{"G:5", 20, VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(8, 3, 650)};
    const VNHLeaderboardScore total{"G:5", 900, VNHPlayerStats::scoreContextForTotalScoreWithTotalGames(31, 650)};

    // Without current scores: the best skill is capped by the skill the games-won context carries.
    auto stats = VNHPlayerStats::bestEffortStatsForBestSkillScore(best, std::nullopt, won, total, std::nullopt);
    EXPECT_EQ(stats.playerID(), "G:5");
    EXPECT_EQ(stats.totalWin(), 20);
    EXPECT_EQ(stats.totalLoss(), 8);
    EXPECT_EQ(stats.totalTie(), 3);
    EXPECT_EQ(stats.totalScore(), 900);
    EXPECT_EQ(stats.currentSkillFixedPoint(), 650);

    // The current skill's score replaces the skill and raises ties and losses.
    const VNHLeaderboardScore current{"G:5", 610, VNHPlayerStats::scoreContextForCurrentSkillWithTotalTie(4, 7)};
    const VNHLeaderboardScore currentPoints{"G:5", 950,
                                            VNHPlayerStats::scoreContextForCurrentScoreWithTotalGames(32, 610)};
    // The skill drops from 650 to 610, so the current value wins even when it is lower. Ties rise
    // from 3 to 4, but the 7 losses do not replace the known 8. The games add up to 32, as the
    // current points say.
    stats = VNHPlayerStats::bestEffortStatsForBestSkillScore(best, current, won, total, currentPoints);
    EXPECT_EQ(stats.currentSkillFixedPoint(), 610);
    EXPECT_EQ(stats.totalTie(), 4);
    EXPECT_EQ(stats.totalLoss(), 8);  // not lowered
    EXPECT_EQ(stats.totalScore(), 950);
}

TEST_F(PlayerStats, BestEffortStatsIgnoreEmptyCurrentScoresAndLogDifferingGames) {
    const VNHLeaderboardScore best{"G:5", 400, 0};
    const VNHLeaderboardScore won{"G:5", 2, VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(1, 0, 400)};
    const VNHLeaderboardScore total{"G:5", 90, 0};
    const VNHLeaderboardScore zeroContext{"G:5", 300, 0};
    const VNHLeaderboardScore zeroValue{"G:5", 0, 12345};
    // A current score counts only if both its value and its context are non-zero; each of these
    // two lacks one of them, so the figures of the other boards stand.
    for (const auto& ignored : {zeroContext, zeroValue}) {
        auto stats = VNHPlayerStats::bestEffortStatsForBestSkillScore(best, ignored, won, total, ignored);
        EXPECT_EQ(stats.currentSkillFixedPoint(), 400);
        EXPECT_EQ(stats.totalScore(), 90);
    }

    // Capturing starts after the loop, so the lines looked at below come from the one call that
    // follows.
    platform::LogCapture log;
    // This context claims 5 games, while 2 wins and 1 loss make 3. The difference is only logged:
    // the 120 points are still taken.
    const VNHLeaderboardScore points{"G:5", 120, VNHPlayerStats::scoreContextForCurrentScoreWithTotalGames(5, 400)};
    auto stats = VNHPlayerStats::bestEffortStatsForBestSkillScore(best, std::nullopt, won, total, points);
    EXPECT_EQ(stats.totalScore(), 120);
    EXPECT_TRUE(log.contains(" - Calculated TotalGames differ from context data. (3 vs 5)")) << ::testing::PrintToString(log.lines());
}

}  // namespace
