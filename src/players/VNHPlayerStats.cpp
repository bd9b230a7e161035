/*
 * Maintains a player's running skill and short result history, and converts totals to and from
 * 64-bit leaderboard contexts. A result enters through updateSkillWithResult, which changes skill
 * and history together but leaves the win, tie and loss counts alone; the trend is worked out from
 * the history on demand. The packers place stored counts and the skill in thousandths into bit
 * fields, and the disect functions take the same fields apart, so a layout change must be made on
 * both sides. bestEffortStatsForBestSkillScore uses the unpackers to rebuild statistics from
 * scores.
 */
#include "players/VNHPlayerStats.h"

#include <cmath>

#include "platform/base/Log.h"

namespace {

constexpr uint64_t kTotalWinLossMask = 0x3FFFFFFF;  // 30 bits
constexpr uint64_t kTotalWinTieMask = 0xFFFFFF;     // 24 bits
constexpr int kTotalWinTieShift = 30;
// Ten bits remain above this shift, so the skill field holds 0 to 1023; a skill of 1.0 is packed
// as 1000 and fits.
constexpr int kSkillShift = 54;
// Three non-negative 32-bit counts add up to at most 6,442,450,941, which needs 33 bits, so such a
// sum fits this field but would not fit 32 bits.
constexpr uint64_t kTotalGamesMask = 0x3FFFFFFFF;  // 34 bits

constexpr const char* kBestEffortStats =
    "+[VNHPlayerStats bestEffortStatsForBestSkillScore:currentSkillScore:totalWinScore:totalScoreScore:currentScoreScore:]";

// The platform's conversion of a signed count to an unsigned argument: sign-extended.
uint64_t unsignedArgument(int64_t value) { return uint64_t(value); }

}  // namespace

platform::EntityDescription VNHPlayerStats::entityDescription() {
    using platform::AttributeType;
    platform::EntityDescription entity;
    entity.name = kEntityName;
    // These names are the keys the accessors in the header read and write, so a rename must be
    // made in both places.
    entity.attributes = {
        {"localPlayerID", AttributeType::String, {}},
        {"playerID", AttributeType::String, {}},
        {"totalWin", AttributeType::Integer32, 0},
        {"totalTie", AttributeType::Integer32, 0},
        {"totalLoss", AttributeType::Integer32, 0},
        {"totalScore", AttributeType::Integer64, 0},
        {"currentSkill", AttributeType::Double, 0.0},
        // The level rules count from 1; a record no rule sets (a Game Center
        // player's own before the offline merge) starts at the first level.
        {"currentLevel", AttributeType::Integer16, 1},
        {"skillChangeHistory", AttributeType::Integer16, 0},
        {"playerStatsStatus", AttributeType::Integer16, int(PlayerStatsStatusKnown)},
    };
    entity.makeObject = [] { return std::make_shared<VNHPlayerStats>(); };
    return entity;
}

uint64_t VNHPlayerStats::totalGames() const {
    // Each count is widened before adding, because the sum of three large 32-bit counts would
    // overflow int32_t.
    return uint64_t(int64_t(totalWin()) + int64_t(totalTie()) + int64_t(totalLoss()));
}

int64_t VNHPlayerStats::fixedPointSkillForSkill(double skill) {
    const double scaled = skill * 1000.0;
    // llround has no defined result for NaN or infinity, so such a skill becomes 0. An ordinary
    // value such as 0.5346 scales to 534.6 and rounds to 535.
    if (!std::isfinite(scaled)) return 0;
    return int64_t(std::llround(scaled));
}

int64_t VNHPlayerStats::fixedPointSkill() const { return fixedPointSkillForSkill(currentSkill()); }

int16_t VNHPlayerStats::skillResultCodeForResult(double resultValue) {
    // Doubling makes the three results whole numbers before rounding, and adding 1 keeps code 0
    // free to mark an empty history slot: 0.5 gives 1, then code 2.
    return int16_t(std::lround(2.0 * resultValue) + 1);
}

void VNHPlayerStats::updateSkillWithResult(double resultValue) {
    // Two products, then their sum: the same figure on every machine.
    const double fromResult = resultValue * 0.07;
    const double fromSkill = currentSkill() * 0.93;
    // The weights add up to 1, so results between 0 and 1 keep a skill that starts in that range
    // inside it. From 0.5, a win gives 0.07 + 0.465 = 0.535 and a loss gives 0.465.
    setCurrentSkill(fromResult + fromSkill);
    // Multiplying by 4 moves the older codes up one slot, and the 12-bit mask drops the seventh.
    // On an empty history a win gives 3, and a loss after it gives 3 × 4 + 1 = 13. The masked
    // value is at most 4095, so it stays non-negative as int16_t.
    const int history = (int(skillResultCodeForResult(resultValue)) + int(skillChangeHistory()) * 4) & 0xFFF;
    setSkillChangeHistory(int16_t(history));
}

double VNHPlayerStats::skillTrendForHistory(int16_t skillChangeHistory) {
    // The neutral start counts as one result of 0.5, which damps short histories and keeps the
    // divisor from being zero. History 13 (newest a loss, before it a win) gives (0.5 + 0 + 2) /
    // (1 + 3 + 2), about 0.417.
    double sum = 0.5;
    double weightSum = 1.0;
    double weight = 3.0;
    int h = skillChangeHistory;  // signed: an adopted history with its top code set reads as negative
    for (int i = 0; i < 7; ++i) {
        // For a negative h the remainder is 0 or negative and matches no result code, so the
        // default case ends the loop.
        const int code = h % 4;
        double value;
        switch (code) {
            case SkillResultCodeLoss: value = 0.0; break;
            case SkillResultCodeTie: value = 0.5; break;
            case SkillResultCodeWin: value = 1.0; break;
            // An empty slot means there are no older results. A history of six codes ends here on
            // the seventh pass.
            default: return sum / weightSum;
        }
        sum += weight * value;
        weightSum += weight;
        if (weight > 1) weight -= 1;
        h >>= 2;
    }
    return sum / weightSum;
}

double VNHPlayerStats::skillTrend() const { return skillTrendForHistory(skillChangeHistory()); }

// --- Packing ---

uint64_t VNHPlayerStats::scoreContextForBestSkillWithTotalWin(uint64_t totalWin, uint64_t totalLoss) {
    return (totalWin << 32) + totalLoss;
}

uint64_t VNHPlayerStats::scoreContextForCurrentSkillWithTotalTie(uint64_t totalTie, uint64_t totalLoss) {
    return (totalTie << 32) + totalLoss;
}

uint64_t VNHPlayerStats::scoreContextForTotalWinWithTotalLoss(uint64_t totalLoss, uint64_t totalTie,
                                                             uint64_t currentSkill) {
    // The fields are joined by addition, so an oversized count would carry into its neighbour;
    // capping loss and tie first prevents that.
    const uint64_t loss = totalLoss > kTotalWinLossMask ? kTotalWinLossMask : totalLoss;
    const uint64_t tie = totalTie > kTotalWinTieMask ? kTotalWinTieMask : totalTie;
    // With loss 5, tie 2 and skill 535 this is 5 + (2 << 30) + (535 << 54), and
    // disectScoreContextForTotalWin returns the same three numbers.
    return loss + (tie << kTotalWinTieShift) + (currentSkill << kSkillShift);
}

uint64_t VNHPlayerStats::scoreContextForTotalScoreWithTotalGames(uint64_t totalGames, uint64_t currentSkill) {
    return totalGames + (currentSkill << kSkillShift);
}

uint64_t VNHPlayerStats::scoreContextForCurrentScoreWithTotalGames(uint64_t totalGames, uint64_t currentSkill) {
    return totalGames + (currentSkill << kSkillShift);
}

uint64_t VNHPlayerStats::scoreContextForBestSkill() const {
    return scoreContextForBestSkillWithTotalWin(unsignedArgument(totalWin()), unsignedArgument(totalLoss()));
}

uint64_t VNHPlayerStats::scoreContextForCurrentSkill() const {
    return scoreContextForCurrentSkillWithTotalTie(unsignedArgument(totalTie()), unsignedArgument(totalLoss()));
}

uint64_t VNHPlayerStats::scoreContextForTotalWin() const {
    return scoreContextForTotalWinWithTotalLoss(unsignedArgument(totalLoss()), unsignedArgument(totalTie()),
                                                unsignedArgument(fixedPointSkill()));
}

uint64_t VNHPlayerStats::scoreContextForTotalScore() const {
    return scoreContextForTotalScoreWithTotalGames(totalGames(), unsignedArgument(fixedPointSkill()));
}

uint64_t VNHPlayerStats::scoreContextForCurrentScore() const {
    return scoreContextForCurrentScoreWithTotalGames(totalGames(), unsignedArgument(fixedPointSkill()));
}

// --- Unpacking ---

void VNHPlayerStats::disectScoreContextForBestSkill(uint64_t context, uint32_t* totalWin, uint32_t* totalLoss) {
    if (totalWin) *totalWin = uint32_t(context >> 32);
    if (totalLoss) *totalLoss = uint32_t(context & 0xFFFFFFFF);
}

void VNHPlayerStats::disectScoreContextForCurrentSkill(uint64_t context, uint32_t* totalTie, uint32_t* totalLoss) {
    if (totalTie) *totalTie = uint32_t(context >> 32);
    if (totalLoss) *totalLoss = uint32_t(context & 0xFFFFFFFF);
}

void VNHPlayerStats::disectScoreContextForTotalWin(uint64_t context, uint32_t* totalLoss, uint32_t* totalTie,
                                                   uint16_t* currentSkill) {
    if (totalLoss) *totalLoss = uint32_t(context & kTotalWinLossMask);
    if (totalTie) *totalTie = uint32_t((context >> kTotalWinTieShift) & kTotalWinTieMask);
    if (currentSkill) *currentSkill = uint16_t(context >> kSkillShift);
}

void VNHPlayerStats::disectScoreContextForTotalScore(uint64_t context, uint64_t* totalGames, uint16_t* currentSkill) {
    // Bits 34 to 53 lie between the two fields and are ignored here.
    if (totalGames) *totalGames = context & kTotalGamesMask;
    if (currentSkill) *currentSkill = uint16_t(context >> kSkillShift);
}

void VNHPlayerStats::disectScoreContextForCurrentScore(uint64_t context, uint64_t* totalGames,
                                                       uint16_t* currentSkill) {
    // Both packers build the same layout, so one unpacker serves both; if either layout changes,
    // this forwarding must go.
    disectScoreContextForTotalScore(context, totalGames, currentSkill);
}

// --- Rebuilding from leaderboard scores ---

VNHGameStateSerializationPlayerStats VNHPlayerStats::bestEffortStatsForBestSkillScore(
    const VNHLeaderboardScore& bestSkillScore, const std::optional<VNHLeaderboardScore>& currentSkillScore,
    const VNHLeaderboardScore& totalWinScore, const VNHLeaderboardScore& totalScoreScore,
    const std::optional<VNHLeaderboardScore>& currentScoreScore) {
    VNHGameStateSerializationPlayerStats stats;
    // The id comes from the best-skill score alone and the other scores are not compared with it,
    // so the caller must pass scores of one player.
    stats.setPlayerID(bestSkillScore.playerID);
    stats.setTotalScore(totalScoreScore.value);
    stats.setCurrentSkillFixedPoint(int16_t(bestSkillScore.value));
    stats.setTotalWin(int32_t(totalWinScore.value));

    // The games-won context carries losses, ties and the skill at that report.
    uint32_t loss = 0, tie = 0;
    uint16_t skill = 0;
    disectScoreContextForTotalWin(totalWinScore.context, &loss, &tie, &skill);
    stats.setTotalLoss(int32_t(loss));
    stats.setTotalTie(int32_t(tie));
    // The best skill is only an upper estimate of the current one, so a lower skill from the
    // games-won context replaces it: best 700 with context skill 650 gives 650.
    if (bestSkillScore.value > int64_t(skill)) stats.setCurrentSkillFixedPoint(int16_t(skill));

    // A score that is missing, below 1 or without context is passed over, and the estimates made
    // so far stand.
    if (currentSkillScore && currentSkillScore->value >= 1 && currentSkillScore->context != 0) {
        stats.setCurrentSkillFixedPoint(int16_t(currentSkillScore->value));
        uint32_t currentTie = 0, currentLoss = 0;
        disectScoreContextForCurrentSkill(currentSkillScore->context, &currentTie, &currentLoss);
        // The two contexts may come from different moments. Ties and losses are running totals, so
        // the larger figure is kept: 4 ties from the first context and 6 from this one give 6.
        if (uint32_t(stats.totalTie()) < currentTie) stats.setTotalTie(int32_t(currentTie));
        if (uint32_t(stats.totalLoss()) < currentLoss) stats.setTotalLoss(int32_t(currentLoss));
    }

    if (currentScoreScore && currentScoreScore->value >= 1 && currentScoreScore->context != 0) {
        stats.setTotalScore(currentScoreScore->value);
        uint64_t games = 0;
        disectScoreContextForCurrentScore(currentScoreScore->context, &games, nullptr);
        // A mismatch is only logged; the rebuilt statistics are returned unchanged.
        if (games != stats.totalGames()) {
            platform::logf("%s - Calculated TotalGames differ from context data. (%llu vs %llu)", kBestEffortStats,
                           (unsigned long long)stats.totalGames(), (unsigned long long)games);
        }
    }
    return stats;
}
