/*
 * Maps one finished game's result to a stored entity and derives from it what statistics need.
 * Scores and the kind of ending are stored raw; the outcome, seen from the local player, is either
 * set directly or computed from the scores. The stats getters then read scores, outcome and ending
 * together, so all of these must be set first.
 */
#include "players/VNHGameResult.h"

#include "foundation/DWKNSStringAdditions.h"
#include "platform/base/RunLoop.h"

using platform::AttributeType;

platform::EntityDescription VNHGameResult::entityDescription() {
    return platform::EntityDescription{
        kEntityName,
        {
            {"gameUniqueIdentifier", AttributeType::String, {}},
            {"rematchID", AttributeType::Integer16, 0},
            {"localPlayerID", AttributeType::String, {}},
            {"opponentPlayerID", AttributeType::String, {}},
            {"finishDate", AttributeType::Date, {}},
            {"localScore", AttributeType::Integer16, 0},
            {"opponentScore", AttributeType::Integer16, 0},
            {"localCurrentLevelBeforeGameEnd", AttributeType::Integer16, 0},
            // A result that nobody decided counts for nobody.
            {"outcome", AttributeType::Integer16, int(GameOutcomeNone)},
            {"gameResultType", AttributeType::Integer16, int(GameResultTypePlayedOut)},
            {"resultDiffJSON", AttributeType::String, {}},
        },
        [] { return std::make_shared<VNHGameResult>(); },
    };
}

std::optional<platform::Date> VNHGameResult::finishDate() const {
    const platform::Value value = valueForKey("finishDate");
    if (const platform::Date* date = value.asDate()) return *date;
    return std::nullopt;
}

std::optional<std::string> VNHGameResult::resultDiffJSON() const {
    const platform::Value value = valueForKey("resultDiffJSON");
    if (const std::string* text = value.asString()) return *text;
    return std::nullopt;
}

// No value is stored as an empty Value, which the getter reads back as nullopt; an empty string
// stays a string.
void VNHGameResult::setResultDiffJSON(const std::optional<std::string>& value) {
    setValueForKey("resultDiffJSON", value ? platform::Value(*value) : platform::Value());
}

// Stamps the current time over the empty default, so a different finish date has to be set after
// insertion.
void VNHGameResult::awakeFromInsert() {
    platform::ManagedObject::awakeFromInsert();
    setFinishDate(platform::currentDate());
}

// Compares the raw scores and ignores how the game ended, so it overwrites an outcome set by hand.
// Both scores must be in place: 12 to 12 gives a tie.
void VNHGameResult::calculateOutcome() {
    const int16_t local = localScore();
    const int16_t opponent = opponentScore();
    setOutcome(local > opponent ? GameOutcomeWin : local == opponent ? GameOutcomeTie : GameOutcomeLoss);
}

// Depends on the numeric values of the outcome constants; renumbering them changes this result as
// well as the meaning of stored rows.
double VNHGameResult::resultValue() const { return double(outcome()) * 0.5; }

// Unless the game was played out, a score whose sign contradicts the outcome counts as 0: a loss
// with 20 gives 0, with -20 stays -20. An undecided game gives 0; a tie keeps its score.
int64_t VNHGameResult::localScoreForStats() const {
    const int64_t score = localScore();
    if (gameResultType() == GameResultTypePlayedOut) return score;
    const int16_t o = outcome();
    if ((o == GameOutcomeLoss && score > 0) || (o == GameOutcomeWin && score < 0) || o == GameOutcomeNone) return 0;
    return score;
}

// The signs are mirrored because the outcome is the local player's: on a local win, an opponent
// score of 15 becomes 0 and -15 stays.
int64_t VNHGameResult::opponentScoreForStats() const {
    const int64_t score = opponentScore();
    if (gameResultType() == GameResultTypePlayedOut) return score;
    const int16_t o = outcome();
    if ((o == GameOutcomeLoss && score < 0) || (o == GameOutcomeWin && score > 0) || o == GameOutcomeNone) return 0;
    return score;
}

void VNHGameResult::setResultDiffDictionary(const platform::Value& dictionary) {
    setResultDiffJSON(DWK_JSONStringWithCollection(dictionary));
}

std::optional<platform::Value> VNHGameResult::resultDiffDictionary() const {
    const std::optional<std::string> text = resultDiffJSON();
    if (!text) return std::nullopt;
    return DWK_JSONObjectValue(*text);
}
