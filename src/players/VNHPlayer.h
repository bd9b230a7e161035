// A player record (entity "VNHPlayer"): a person or computer persona that
// takes a seat in a game, found by its player id (forms in VNHPlayerManager.h).
// It carries what the id alone does not tell: the displayed name, the Twitter
// name, and per object the avatar and, for a computer persona, the behaviour
// object that plays its seat. Its strength and history live in statistics
// records of the current local player (VNHPlayerStats, VNHPairingStats); the
// level and skill accessors here read and write through to them.
//
// The game model sees a record through VNHPlayerRecord (the seat's player) and
// VNHPlayerRecordStats (the statistics snapshot of the match record).
//
// Threads: main thread, like every object of the game manager's context,
// except what the computer players read from their background queue while the
// turn loop waits: playerID(), name(), isMe(), computerPlayerBehaviour() and
// the twitter name. Those are served from copies kept under a lock; the
// VNHPlayerRecordStats operations hop to the main thread and wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/VNHPlayerRecord.h"
#include "model/VNHPlayerRecordStats.h"
#include "platform/base/NumberFormatter.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

class VNHComputerPlayerBehaviour;
class VNHGameResult;
class VNHGameStateSerializationPlayerStats;
class VNHPairingStats;
class VNHPlayerStats;

// Avatar images of the bundle.
inline constexpr const char* VNHPlayerAvatarUnknown = "AvatarUnknown_128.png";
inline constexpr const char* VNHPlayerAvatarOnlineOpponentUnknown = "AvatarOnlineOpponentUnkown.png";

class VNHPlayer : public platform::ManagedObject, public VNHPlayerRecord, public VNHPlayerRecordStats {
public:
    static constexpr const char* kEntityName = "VNHPlayer";
    // The entity as the game store's model declares it.
    static platform::EntityDescription entityDescription();

    // --- Stored attributes ---
    std::string playerID() const override;
    void setPlayerID(const std::string& playerID);
    // The displayed name.
    std::string name() const override;
    void setName(const std::string& name);
    // `twitterUsername`; empty when there is none. Setting it from another
    // thread (the match-record reader) is done on the main thread.
    std::string twitterUserName() const override;
    void setTwitterUserName(const std::string& name) override;
    // "@" + the Twitter name; nothing when there is none.
    std::optional<std::string> atPrefixedTwitterUsername() const;

    // --- The kind of player (by id) ---
    // "ME:1", or the Game Center id of the last or the signed-in local player
    // (so both the "L" record and the bare record of the local player).
    bool isMe() const override;
    // The record carries a behaviour object.
    bool isAI() const;
    // The id begins with "G:".
    bool isOnlinePlayer() const;
    // The id is "G:RANDOM".
    bool isRandomOnlineOpponent() const override;
    // Nothing for "AI:" and "ME:" ids; the id without its "L" for the local
    // record of a Game Center player; otherwise the id itself.
    std::optional<std::string> gameCenterPlayerID() const;
    static std::optional<std::string> gameCenterPlayerIDForPlayerID(const std::string& playerID);

    // --- Transients: avatar and behaviour, set up after each fetch and save ---
    void updateTransients();
    // Name, avatar and a new behaviour object of the persona with that id.
    void updatePlayerForAIID(const std::string& playerID);
    // The behaviour of a computer persona; nullptr for people.
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override;
    std::shared_ptr<VNHComputerPlayerBehaviour> computerPlayerBehaviourObject() const;
    // The avatar as an image reference (bundle image name or photo file path);
    // empty when none. Setting it drops the next-table images the screens made of it.
    std::string avatarImage() const;
    void setAvatarImage(const std::string& image);
    // The avatar, or "AvatarUnknown_128.png" when there is none.
    std::string ensuredAvatarImage() const;
    // Counts the avatar changes, so that pictures made from the avatar (the
    // next-table images) know when to be made anew.
    uint64_t avatarGeneration() const;

    // --- Statistics (VNHPlayer+Stats.cpp), main thread ---
    // The statistics record of the current local player for this player,
    // created (with the persona's or the local player's defaults) when missing.
    std::shared_ptr<VNHPlayerStats> ensuredPlayerStatsRecord() const;
    // The head-to-head record with this player as `myPlayerID`, created when
    // missing. Any thread: elsewhere it is fetched on the main thread.
    std::shared_ptr<VNHPairingStats> pairingStatsRecordAgainstPlayerID(const std::string& opponentPlayerID) const;
    // Called once per finished game on the local seat's record: own, pairing
    // and opponent statistics, then the leaderboards. Nothing for an outcome
    // of -1. A missing opponent record only skips the opponent's update.
    void updateStatsWithGameResult(const std::shared_ptr<VNHGameResult>& gameResult);
    // Reports the five leaderboard scores of the statistics.
    void scorePlayerStats(const std::shared_ptr<VNHPlayerStats>& stats) const;
    // Raises the level as long as the three goals of the current level are complete.
    void ensureLevelIsUpToDate();
    // Adopts statistics from a snapshot of this player (a leaderboard rebuild
    // or a match record) when it covers more games, or always when forced.
    void handleGlobalPartOfGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats, bool forced);
    // Merges what the offline player ("ME:1") counted for this player into the
    // current local player's record; whether a merge happened.
    bool upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer();
    // Adds the offline player's pairing against the opponent to this player's.
    void upmergePairingStatsAgainstPlayerID(const std::string& opponentPlayerID);

    // --- Forwarded to the statistics record ---
    uint16_t currentLevel() const;
    void setCurrentLevel(uint16_t level);
    // currentLevel - 1.
    uint16_t currentLevelIndex() const;
    double currentSkill() const;
    void setCurrentSkill(double skill);
    double currentSkillRounded() const;
    double skillTrend() const;
    // round(skill × 1000) / 1000, halves away from zero.
    static double roundedSkillForSkill(double skill);

    // --- VNHPlayerRecordStats (the match record's snapshots) ---
    VNHPlayerStatsValues ensuredPlayerStats() override;
    VNHPairingStatsValues pairingStatsAgainstPlayerID(const std::string& opponentPlayerID) override;
    void handleGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats) override;

    // --- Display texts (VNHPlayer+Texts.cpp), main thread ---
    // Percent style with one fraction digit, made once.
    static const platform::NumberFormatter& playerSkillNumberFormatter();
    // The localized "GAME_END_SKILL_UNKNOWN" (a dash).
    static std::string unknownSkillLocalizedDisplayString();
    // How an unknown skill is spoken: the localized "ACCESS_SKILL_UNKNOWN".
    static std::string unknownSkillAccessibilityString();
    // The player's statistics are known (status 0).
    bool isSkillKnown() const;
    // The rounded skill as a percent, or the dash while the statistics are unknown.
    std::string currentSkillLocalizedDisplayString() const;
    // Skill (or "unknown"), trend and shield, spoken.
    std::string localizedCurrentTrendAndSkillDescription() const;
    // The chalice of a level: wood 1-3, bronze 4-6, silver 7-9, gold otherwise.
    static std::string chaliceImageForLevel(int64_t level);

    // --- Hooks ---
    void awakeFromFetch() override;
    void didSave() override;
    // "<VNHPlayer 0x...> name (id) level skill%".
    std::string description() const override;

private:
    // Refreshes the copies that other threads read from the stored values.
    void copyStoredValues();

    mutable std::mutex mutex_;
    std::string playerIDCopy_;
    std::string nameCopy_;
    std::string twitterCopy_;
    std::string avatarImage_;
    uint64_t avatarGeneration_ = 0;
    std::shared_ptr<VNHComputerPlayerBehaviour> computerPlayerBehaviour_;
    // Main thread only.
    mutable std::shared_ptr<VNHPlayerStats> cachedPlayerStats_;
};
