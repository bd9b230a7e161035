// The stored result of one finished game (entity "VNHGameResult"): scores,
// outcome seen from the local player, how the game ended and the before/after
// figures the end-of-game view shows. One per (game identifier, rematch id);
// inserted when a game ends or is left, never changed afterwards, and kept
// when its stored game goes.
//
// Main thread only, like every object of the game manager's context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

// Values of `outcome`, seen from the local player.
enum VNHGameOutcome : int16_t {
    GameOutcomeNone = -1,  // not counted: neutral quit or tutorial game
    GameOutcomeLoss = 0,
    GameOutcomeTie = 1,
    GameOutcomeWin = 2,
};

// Values of `gameResultType`: how the game ended.
enum VNHGameResultType : int16_t {
    GameResultTypePlayedOut = 0,  // the draw pile was used up
    GameResultTypeLocalPlayerLeft = 1,
    GameResultTypeOpponentLeft = 2,
};

// Keys of the result-diff dictionary.
inline constexpr const char* VNHGameResultDiffMySkillBefore = "mySkillBefore";
inline constexpr const char* VNHGameResultDiffMySkillAfter = "mySkillAfter";
inline constexpr const char* VNHGameResultDiffOpponentSkillBefore = "opponentSkillBefore";
inline constexpr const char* VNHGameResultDiffOpponentSkillAfter = "opponentSkillAfter";
inline constexpr const char* VNHGameResultDiffMyLevelBefore = "myLevelBefore";
inline constexpr const char* VNHGameResultDiffMyLevelAfter = "myLevelAfter";
inline constexpr const char* VNHGameResultDiffAchieved = "achieved";

class VNHGameResult : public platform::ManagedObject {
public:
    static constexpr const char* kEntityName = "VNHGameResult";
    // The entity as the game store's model declares it.
    static platform::EntityDescription entityDescription();

    std::string gameUniqueIdentifier() const { return stringForKey("gameUniqueIdentifier"); }
    void setGameUniqueIdentifier(const std::string& value) { setValueForKey("gameUniqueIdentifier", value); }
    int16_t rematchID() const { return int16_t(integerForKey("rematchID")); }
    void setRematchID(int16_t value) { setValueForKey("rematchID", int(value)); }
    std::string localPlayerID() const { return stringForKey("localPlayerID"); }
    void setLocalPlayerID(const std::string& value) { setValueForKey("localPlayerID", value); }
    std::string opponentPlayerID() const { return stringForKey("opponentPlayerID"); }
    void setOpponentPlayerID(const std::string& value) { setValueForKey("opponentPlayerID", value); }
    std::optional<platform::Date> finishDate() const;
    void setFinishDate(platform::Date value) { setValueForKey("finishDate", value); }
    int16_t localScore() const { return int16_t(integerForKey("localScore")); }
    void setLocalScore(int16_t value) { setValueForKey("localScore", int(value)); }
    int16_t opponentScore() const { return int16_t(integerForKey("opponentScore")); }
    void setOpponentScore(int16_t value) { setValueForKey("opponentScore", int(value)); }
    int16_t localCurrentLevelBeforeGameEnd() const { return int16_t(integerForKey("localCurrentLevelBeforeGameEnd")); }
    void setLocalCurrentLevelBeforeGameEnd(int16_t value) { setValueForKey("localCurrentLevelBeforeGameEnd", int(value)); }
    // A new result holds GameOutcomeNone until something sets it.
    int16_t outcome() const { return int16_t(integerForKey("outcome")); }
    void setOutcome(int16_t value) { setValueForKey("outcome", int(value)); }
    int16_t gameResultType() const { return int16_t(integerForKey("gameResultType")); }
    void setGameResultType(int16_t value) { setValueForKey("gameResultType", int(value)); }
    std::optional<std::string> resultDiffJSON() const;
    void setResultDiffJSON(const std::optional<std::string>& value);

    // finishDate := now (the main run loop's date).
    void awakeFromInsert() override;

    // Win when the local score is higher, tie when equal, else loss.
    void calculateOutcome();
    // outcome × 0.5: 0.0 loss, 0.5 tie, 1.0 win (what the skill follows).
    double resultValue() const;
    // The scores the statistics add: the real scores of a game played out; after
    // a quit, 0 where the score would reward the loser or punish the winner,
    // and 0 for both when the result is not counted.
    int64_t localScoreForStats() const;
    int64_t opponentScoreForStats() const;

    // The dictionary as JSON text (nothing stored when it cannot be encoded),
    // and back (nothing when missing or not valid JSON).
    void setResultDiffDictionary(const platform::Value& dictionary);
    std::optional<platform::Value> resultDiffDictionary() const;
};
