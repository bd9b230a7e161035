/*
 * Checks the game result record on objects inserted into the fixture's managed object context.
 * Some tests work purely in memory: they set scores, type or outcome and read back the derived
 * values. The others make a round trip through the store, which needs a fixed order: set an
 * identifier, save, reopen, then fetch the record again by that identifier.
 */
#include <gtest/gtest.h>

#include "GameStoreTestSupport.h"
#include "players/VNHGameResult.h"

using storetest::StoreTest;

namespace {

class GameResult : public StoreTest {
protected:
    // The object is inserted but not saved here, so a test that reopens the store has to call
    // saveChanges() itself first.
    std::shared_ptr<VNHGameResult> insertResult() {
        return manager()->managedObjectContext()->insert<VNHGameResult>(VNHGameResult::kEntityName);
    }
};

TEST_F(GameResult, ANewResultIsDatedAndCountsForNobodyUntilDecided) {
    advance(60);
    auto result = insertResult();
    // Stops the test when no date is set, because the next line dereferences the optional.
    ASSERT_TRUE(result->finishDate());
    EXPECT_EQ(*result->finishDate(), platform::currentDate());
    EXPECT_EQ(result->outcome(), GameOutcomeNone);
    EXPECT_EQ(result->gameResultType(), GameResultTypePlayedOut);
}

TEST_F(GameResult, OutcomeAndResultValueFollowTheScores) {
    struct Case {
        int16_t local, opponent;
        int16_t outcome;
        // Only the comparison of the two scores matters, not their sign: -3 against -20 is a win
        // worth 1.0, just as 45 against 30 is.
        double value;
    } cases[] = {{42, 42, GameOutcomeTie, 0.5}, {40, 41, GameOutcomeLoss, 0.0}, {45, 30, GameOutcomeWin, 1.0},
                 {-3, -20, GameOutcomeWin, 1.0}, {0, 0, GameOutcomeTie, 0.5}};
    // One object serves all rows, so calculateOutcome() must replace the earlier outcome: the loss
    // from 40:41 may not linger when 45:30 follows.
    auto result = insertResult();
    for (const auto& c : cases) {
        result->setLocalScore(c.local);
        result->setOpponentScore(c.opponent);
        result->calculateOutcome();
        EXPECT_EQ(result->outcome(), c.outcome) << c.local << ":" << c.opponent;
        EXPECT_DOUBLE_EQ(result->resultValue(), c.value) << c.local << ":" << c.opponent;
    }
}

TEST_F(GameResult, ScoresForStatisticsDropWhatAQuitContradicts) {
    // The same scores can give different statistics depending on the outcome. With the local
    // player gone, 15:-30 stays as it is for a tie, while the loss at 25:-5 becomes 0:0.
    struct Case {
        int16_t type, outcome, local, opponent;
        int64_t localForStats, opponentForStats;
    } cases[] = {
        // Played out: always the real scores.
        {GameResultTypePlayedOut, GameOutcomeLoss, 25, 40, 25, 40},
        {GameResultTypePlayedOut, GameOutcomeNone, 25, 40, 25, 40},
        // A quit recorded as a loss: a positive own score and a negative
        // opponent's score would reward the loser.
        {GameResultTypeLocalPlayerLeft, GameOutcomeLoss, 25, -5, 0, 0},
        {GameResultTypeLocalPlayerLeft, GameOutcomeLoss, -10, 12, -10, 12},
        // A win by the opponent leaving: a negative own score and a positive
        // opponent's score would punish the winner.
        {GameResultTypeOpponentLeft, GameOutcomeWin, -10, 30, 0, 0},
        {GameResultTypeOpponentLeft, GameOutcomeWin, 15, -30, 15, -30},
        // Not counted: nothing for either.
        {GameResultTypeOpponentLeft, GameOutcomeNone, 15, -30, 0, 0},
        {GameResultTypeLocalPlayerLeft, GameOutcomeTie, 15, -30, 15, -30},
    };
    auto result = insertResult();
    for (const auto& c : cases) {
        result->setGameResultType(c.type);
        // Set directly rather than through calculateOutcome(), since a quit can disagree with the
        // score: 25:-5 would compute as a win, yet the row needs a loss.
        result->setOutcome(c.outcome);
        result->setLocalScore(c.local);
        result->setOpponentScore(c.opponent);
        EXPECT_EQ(result->localScoreForStats(), c.localForStats) << c.type << " " << c.outcome << " " << c.local;
        EXPECT_EQ(result->opponentScoreForStats(), c.opponentForStats) << c.type << " " << c.outcome << " " << c.opponent;
    }
}

TEST_F(GameResult, ResultDiffDictionaryTravelsAsJsonAndSurvivesTheStore) {
    auto result = insertResult();
    EXPECT_FALSE(result->resultDiffDictionary());
    // Mixes fractions, whole numbers and a nested array, so that each kind has to compare equal
    // after being read back from JSON.
    const platform::Value diff(platform::Dictionary{
        {VNHGameResultDiffMySkillBefore, 0.35},
        {VNHGameResultDiffMySkillAfter, 0.395},
        {VNHGameResultDiffMyLevelBefore, 2},
        {VNHGameResultDiffMyLevelAfter, 3},
        {VNHGameResultDiffAchieved, platform::Value(platform::Array{"VNHWin1", "VNHWin5"})},
    });
    result->setGameUniqueIdentifier("r");
    result->setResultDiffDictionary(diff);
    manager()->saveChanges();
    reopen();
    auto again = manager()->gameResultForUUID("r", 0);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->resultDiffDictionary());
    EXPECT_EQ(*again->resultDiffDictionary(), diff);

    // Writes the raw text past the dictionary setter; text that does not parse must read as no
    // dictionary.
    again->setResultDiffJSON("{not json");
    EXPECT_FALSE(again->resultDiffDictionary());
    // What JSON cannot hold is not stored at all.
    again->setResultDiffDictionary(platform::Value(platform::Dictionary{{"when", platform::Date{5}}}));
    // The malformed text from above was still stored, so an empty value here also proves that the
    // failed conversion clears the old JSON.
    EXPECT_FALSE(again->resultDiffJSON());
}

TEST_F(GameResult, SignedFieldsKeepTheirSigns) {
    auto result = insertResult();
    result->setGameUniqueIdentifier("s");
    // Together with 156 this rules out a one-byte field: signed it ends at 127, and unsigned it
    // would turn -52 into 204.
    result->setLocalScore(-52);
    result->setOpponentScore(156);
    result->setLocalCurrentLevelBeforeGameEnd(11);
    result->setRematchID(-1);
    manager()->saveChanges();
    reopen();
    auto again = manager()->gameResultForUUID("s", 65535);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->localScore(), -52);
    EXPECT_EQ(again->opponentScore(), 156);
    EXPECT_EQ(again->localCurrentLevelBeforeGameEnd(), 11);
}

}  // namespace
