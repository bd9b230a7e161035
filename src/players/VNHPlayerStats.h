// One player's statistics as one local player sees them (entity
// "VNHPlayerStats"): totals, skill, level and the most recent results. There
// is one record per pair (owner `localPlayerID`, `playerID`), so everybody who
// uses the device keeps his own view of every player, the personas included.
//
// The skill is a running average of results (0 loss, 0.5 tie, 1 win); the
// history keeps the last six results as 2-bit codes, newest in the lowest
// bits, and gives the trend. The totals also travel as the 64-bit contexts of
// leaderboard scores; the packers and unpackers here are the one definition
// of that format for every reader.
//
// Main thread only, like every object of the game manager's context; the
// class operations (contexts, rounding) any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/VNHGameStateSerializationPlayerStats.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

// Values of `playerStatsStatus`.
enum VNHPlayerStatsStatus : int16_t {
    PlayerStatsStatusKnown = 0,
    PlayerStatsStatusUnknown = -1,  // statistics not yet known: skill shown as unknown, never merged
};

// The 2-bit code of one game in `skillChangeHistory`.
enum SkillResultCode : int16_t {
    SkillResultCodeNone = 0,
    SkillResultCodeLoss = 1,
    SkillResultCodeTie = 2,
    SkillResultCodeWin = 3,
};

// What the statistics read of a leaderboard score (Game Kit's `GKScore`).
struct VNHLeaderboardScore {
    std::string playerID;  // the score's player (DWK_playerID)
    int64_t value = 0;
    uint64_t context = 0;
};

class VNHPlayerStats : public platform::ManagedObject {
public:
    static constexpr const char* kEntityName = "VNHPlayerStats";
    // The entity as the game store's model declares it. A new record starts
    // with zero counters, scores and history, status known and level 1.
    static platform::EntityDescription entityDescription();

    // --- Stored attributes ---
    std::string localPlayerID() const { return stringForKey("localPlayerID"); }
    void setLocalPlayerID(const std::string& value) { setValueForKey("localPlayerID", value); }
    std::string playerID() const { return stringForKey("playerID"); }
    void setPlayerID(const std::string& value) { setValueForKey("playerID", value); }
    int32_t totalWin() const { return int32_t(integerForKey("totalWin")); }
    void setTotalWin(int32_t value) { setValueForKey("totalWin", value); }
    int32_t totalTie() const { return int32_t(integerForKey("totalTie")); }
    void setTotalTie(int32_t value) { setValueForKey("totalTie", value); }
    int32_t totalLoss() const { return int32_t(integerForKey("totalLoss")); }
    void setTotalLoss(int32_t value) { setValueForKey("totalLoss", value); }
    int64_t totalScore() const { return integerForKey("totalScore"); }
    void setTotalScore(int64_t value) { setValueForKey("totalScore", (long long)value); }
    double currentSkill() const { return doubleForKey("currentSkill"); }
    void setCurrentSkill(double value) { setValueForKey("currentSkill", value); }
    int16_t currentLevel() const { return int16_t(integerForKey("currentLevel")); }
    void setCurrentLevel(int16_t value) { setValueForKey("currentLevel", int(value)); }
    int16_t skillChangeHistory() const { return int16_t(integerForKey("skillChangeHistory")); }
    void setSkillChangeHistory(int16_t value) { setValueForKey("skillChangeHistory", int(value)); }
    int16_t playerStatsStatus() const { return int16_t(integerForKey("playerStatsStatus")); }
    void setPlayerStatsStatus(int16_t value) { setValueForKey("playerStatsStatus", int(value)); }

    // --- Derived ---
    // totalWin + totalTie + totalLoss.
    uint64_t totalGames() const;
    // currentSkill × 1000, rounded half away from zero.
    int64_t fixedPointSkill() const;
    static int64_t fixedPointSkillForSkill(double skill);

    // --- Skill and trend ---
    // currentSkill := r × 0.07 + currentSkill × 0.93, and the result's code
    // enters the history (which keeps six results).
    void updateSkillWithResult(double resultValue);
    // round(2 × r) + 1: 1 loss, 2 tie, 3 win.
    static int16_t skillResultCodeForResult(double resultValue);
    // The weighted mean of the recent results (newest 3, next 2, older ones 1)
    // against a neutral 0.5 of weight 1; 0.5 for an empty history. Above 0.5
    // the trend is rising, below falling.
    double skillTrend() const;
    static double skillTrendForHistory(int16_t skillChangeHistory);

    // --- Score contexts: packing the record's own values ---
    uint64_t scoreContextForBestSkill() const;
    uint64_t scoreContextForCurrentSkill() const;
    uint64_t scoreContextForTotalWin() const;
    uint64_t scoreContextForTotalScore() const;
    uint64_t scoreContextForCurrentScore() const;

    // --- Score contexts: packing given values ---
    // (totalWin << 32) + totalLoss.
    static uint64_t scoreContextForBestSkillWithTotalWin(uint64_t totalWin, uint64_t totalLoss);
    // (totalTie << 32) + totalLoss.
    static uint64_t scoreContextForCurrentSkillWithTotalTie(uint64_t totalTie, uint64_t totalLoss);
    // Bits 0-29 loss (capped at 0x3FFFFFFF), 30-53 tie (capped at 0xFFFFFF),
    // 54-63 the fixed-point skill.
    static uint64_t scoreContextForTotalWinWithTotalLoss(uint64_t totalLoss, uint64_t totalTie, uint64_t currentSkill);
    // totalGames + (fixed-point skill << 54).
    static uint64_t scoreContextForTotalScoreWithTotalGames(uint64_t totalGames, uint64_t currentSkill);
    static uint64_t scoreContextForCurrentScoreWithTotalGames(uint64_t totalGames, uint64_t currentSkill);

    // --- Score contexts: unpacking (each out-pointer may be null) ---
    static void disectScoreContextForBestSkill(uint64_t context, uint32_t* totalWin, uint32_t* totalLoss);
    static void disectScoreContextForCurrentSkill(uint64_t context, uint32_t* totalTie, uint32_t* totalLoss);
    static void disectScoreContextForTotalWin(uint64_t context, uint32_t* totalLoss, uint32_t* totalTie,
                                              uint16_t* currentSkill);
    // Games are bits 0-33; the skill bits 54-63.
    static void disectScoreContextForTotalScore(uint64_t context, uint64_t* totalGames, uint16_t* currentSkill);
    static void disectScoreContextForCurrentScore(uint64_t context, uint64_t* totalGames, uint16_t* currentSkill);

    // Statistics rebuilt from the leaderboard scores of one player: best skill,
    // current skill (may be missing), games won, total points and current
    // points (may be missing), each with its context.
    static VNHGameStateSerializationPlayerStats bestEffortStatsForBestSkillScore(
        const VNHLeaderboardScore& bestSkillScore, const std::optional<VNHLeaderboardScore>& currentSkillScore,
        const VNHLeaderboardScore& totalWinScore, const VNHLeaderboardScore& totalScoreScore,
        const std::optional<VNHLeaderboardScore>& currentScoreScore);
};
