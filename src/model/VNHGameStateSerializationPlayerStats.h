// A snapshot of one player's statistics (totals, skill, recent results) and of
// his totals against one opponent. In an online game each device puts its own
// player's snapshot into the match record, and the other device lets its
// record of that opponent adopt it, so both show current statistics of both
// players without a server of their own.
//
// The byte record is a sequence of tagged chunks, integers big-endian:
//   1 player id (UTF-8), 2 player block (24 bytes), 3 opponent id (UTF-8),
//   4 pairing block (28 bytes).
// An empty id stands for "not set": it is not written, and an empty id chunk
// reads as not set.
//
// A plain value; any thread. The match-record reader makes and reads snapshots
// on whichever thread reads the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/DWKNSDataAdditions.h"
#include "platform/base/Error.h"

// Tags of the player statistics record.
enum VNHPlayerStatsRecordTag : uint8_t {
    PlayerStatsRecordTagPlayerID = 1,
    PlayerStatsRecordTagPlayerStats = 2,
    PlayerStatsRecordTagOpponentPlayerID = 3,
    PlayerStatsRecordTagPairingStats = 4,
};

class VNHGameStateSerializationPlayerStats {
public:
    // Sizes of the two numeric blocks.
    static constexpr size_t kPlayerStatsBlockLength = 24;
    static constexpr size_t kPairingStatsBlockLength = 28;

    // The player the snapshot describes; his key in the game state's dictionary.
    const std::string& playerID() const { return playerID_; }
    void setPlayerID(std::string value) { playerID_ = std::move(value); }
    int64_t totalScore() const { return totalScore_; }
    void setTotalScore(int64_t value) { totalScore_ = value; }
    int32_t totalWin() const { return totalWin_; }
    void setTotalWin(int32_t value) { totalWin_ = value; }
    int32_t totalTie() const { return totalTie_; }
    void setTotalTie(int32_t value) { totalTie_ = value; }
    int32_t totalLoss() const { return totalLoss_; }
    void setTotalLoss(int32_t value) { totalLoss_ = value; }
    // The skill (0 to 1) times 1000, rounded.
    int16_t currentSkillFixedPoint() const { return currentSkillFixedPoint_; }
    void setCurrentSkillFixedPoint(int16_t value) { currentSkillFixedPoint_ = value; }
    // The recent results as the player's statistics keep them.
    int16_t skillChangeHistory() const { return skillChangeHistory_; }
    void setSkillChangeHistory(int16_t value) { skillChangeHistory_ = value; }

    // The opponent the pairing totals refer to.
    const std::string& opponentPlayerID() const { return opponentPlayerID_; }
    void setOpponentPlayerID(std::string value) { opponentPlayerID_ = std::move(value); }
    int64_t pairingTotalLocalScore() const { return pairingTotalLocalScore_; }
    void setPairingTotalLocalScore(int64_t value) { pairingTotalLocalScore_ = value; }
    int64_t pairingTotalOpponentScore() const { return pairingTotalOpponentScore_; }
    void setPairingTotalOpponentScore(int64_t value) { pairingTotalOpponentScore_ = value; }
    int32_t pairingTotalWin() const { return pairingTotalWin_; }
    void setPairingTotalWin(int32_t value) { pairingTotalWin_ = value; }
    int32_t pairingTotalTie() const { return pairingTotalTie_; }
    void setPairingTotalTie(int32_t value) { pairingTotalTie_ = value; }
    int32_t pairingTotalLoss() const { return pairingTotalLoss_; }
    void setPairingTotalLoss(int32_t value) { pairingTotalLoss_ = value; }

    // Wins, ties and losses summed in 64 bits (a negative count from a hostile
    // record wraps, as an unsigned answer must).
    uint64_t totalGames() const;
    uint64_t pairingTotalGames() const;

    // The byte record; ids that are not set write no chunk.
    Bytes binaryRepresentation() const;
    // totalScore, totalWin, totalTie, totalLoss, currentSkillFixedPoint, skillChangeHistory.
    Bytes binaryRepresentationForPlayerStats() const;
    // pairingTotalLocalScore, pairingTotalOpponentScore, pairingTotalWin, pairingTotalTie, pairingTotalLoss.
    Bytes binaryRepresentationForPairingStats() const;

    // Reads a byte record into the snapshot, chunk by chunk; unknown tags are
    // skipped. An id that is not valid UTF-8 ends reading with false. A block
    // shorter than its fields leaves them unchanged and makes the answer false,
    // a later complete block makes it true again: the answer is the outcome of
    // the last block read (true when none was). error is never set.
    bool handleSerializedPlayerStats(ByteView record, std::optional<platform::Error>* error = nullptr);
    // One block each: false, with nothing changed, when it is shorter than its
    // fields; bytes after the fields are ignored.
    bool handleBinaryPlayerStats(ByteView block, std::optional<platform::Error>* error = nullptr);
    bool handleBinaryPairingStats(ByteView block, std::optional<platform::Error>* error = nullptr);

    // Debug text with both ids and the eleven numbers.
    std::string description() const;

    bool operator==(const VNHGameStateSerializationPlayerStats&) const = default;

private:
    std::string playerID_;
    int64_t totalScore_ = 0;
    int32_t totalWin_ = 0;
    int32_t totalTie_ = 0;
    int32_t totalLoss_ = 0;
    int16_t currentSkillFixedPoint_ = 0;
    int16_t skillChangeHistory_ = 0;
    std::string opponentPlayerID_;
    int64_t pairingTotalLocalScore_ = 0;
    int64_t pairingTotalOpponentScore_ = 0;
    int32_t pairingTotalWin_ = 0;
    int32_t pairingTotalTie_ = 0;
    int32_t pairingTotalLoss_ = 0;
};
