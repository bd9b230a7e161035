/*
 * Tests the stored record of a game: whether it could be the tutorial, whether it belongs to a
 * given game state, whether its numbers survive saving, and what its debug text shows. Records are
 * created through the store fixture and compared with games dealt from a seed. The range test
 * saves and reopens the store, so its values come from storage and not from memory.
 */
#include <gtest/gtest.h>

#include "GameStoreTestSupport.h"
#include "players/VNHPersistentGame.h"

using storetest::StoreTest;

namespace {

class PersistentGame : public StoreTest {};

// The first row meets all the conditions, and each later row breaks one of them: the opponent, the
// rematch number or the game type.
TEST_F(PersistentGame, MightBeTutorialOnlyForALocalFirstGameAgainstTheTutorialPersona) {
    struct Case {
        uint16_t gameType, rematchID;
        const char* opponent;
        bool expected;
    } cases[] = {
        {0, 0, "AI:1", true},  // an ordinary game against "AI:1" looks the same
        {0, 0, "AI:M2", false},
        {0, 1, "AI:1", false},
        {1, 0, "AI:1", false},
        {0, 0, "G:1", false},
    };
    for (const auto& c : cases) {
        auto game = storedGame({.uuid = "t", .opponentPlayerID = c.opponent, .gameType = c.gameType, .rematchID = c.rematchID});
        EXPECT_EQ(game->mightBeTutorialGame(), c.expected) << c.gameType << " " << c.rematchID << " " << c.opponent;
    }
}

TEST_F(PersistentGame, EqualToItsOwnStateAndToAStateOfTheSameGameAndRematch) {
    auto state = modeltest::dealtGame(5);
    auto game = storedGame({.uuid = "other-id"});
    state->setPersistentGame(game);
    EXPECT_TRUE(game->isEqualToGameState(*state));  // its own state, whatever the identifiers say

    // This state is not linked to the record, so the match rests on the identifier and the rematch
    // number.
    auto decoded = modeltest::dealtGame(5);
    decoded->setUUID("other-id");
    EXPECT_TRUE(game->isEqualToGameState(*decoded));
    decoded->setRematchID(1);
    EXPECT_FALSE(game->isEqualToGameState(*decoded));
    // The rematch number is put back first, so that the identifier is the one difference left.
    decoded->setRematchID(0);
    decoded->setUUID("third");
    EXPECT_FALSE(game->isEqualToGameState(*decoded));
}

// Both values lie above 32767, the highest signed 16-bit number. Read back as signed, 40000 would
// turn into -25536 and 65535 into -1.
TEST_F(PersistentGame, UnsignedFieldsKeepTheirFullRange) {
    auto game = storedGame({.uuid = "wide", .rematchID = 40000});
    game->setRemainingCards(65535);
    manager()->saveChanges();
    reopen();
    // The rematch number is part of the lookup, so the large value has to match in the query as
    // well as in the field.
    auto again = manager()->persistentGameForUUID("wide", 40000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rematchID(), 40000);
    EXPECT_EQ(again->remainingCards(), 65535);
}

TEST_F(PersistentGame, DebugDescriptionShowsTheRecordAndTheGameInIt) {
    auto state = modeltest::dealtGame(9);
    state->setPersistentGame(manager()->insertedPersistentGame());
    VNHGameState_storeIntoPersistentGame(*state);
    const std::string text = state->persistentGame()->debugDescription();
    const std::string separator = "\n*-=-=-=-=-=-*\n";
    // A search from the end limited to position 0 finds the text only at the very start, so this
    // checks the prefix.
    EXPECT_EQ(text.rfind(state->UUID() + separator + "PersistentGame:\n", 0), 0u) << text;
    EXPECT_NE(text.find(separator + "ResultingGameState: <VNHGameState: "), std::string::npos) << text;
    EXPECT_NE(text.find(state->neatGameLogDescription()), std::string::npos) << text;
    // The record was filled from a local state without a turn-based match, so this section shows
    // null for both the match and its game.
    EXPECT_NE(text.find(separator + "GameStateImpliedByTurnBasedMatch: (null)\n(null)"), std::string::npos) << text;
}

}  // namespace
