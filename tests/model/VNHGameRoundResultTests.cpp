/*
 * Pins down that a round result is a snapshot: known cards are laid for both seats, the result is
 * built, one more card is laid, and the result must still give the hand-computed scores.
 */
#include "model/VNHGameRoundResult.h"

#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"

namespace {

TEST(VNHGameRoundResult, CopiesTheExpeditionScoresOfBothSeats) {
    auto game = modeltest::dealtGame(11);
    auto& seat0 = *game->gamePlayers()[0];
    auto& seat1 = *game->gamePlayers()[1];
    seat0.prepareForNextRound();
    seat1.prepareForNextRound();
    for (const VNHCard* c : modeltest::cards("yI y4 y9 r2")) {
        seat0.receiveHandCard(c);
        seat0.playHandCard(c);
    }
    for (const VNHCard* c : modeltest::cards("b8 bA")) {
        seat1.receiveHandCard(c);
        seat1.playHandCard(c);
    }
    const VNHGameRoundResult result(*game);
    // Later changes do not reach the snapshot.
    seat0.receiveHandCard(modeltest::card("gA"));
    seat0.playHandCard(modeltest::card("gA"));

    // The bet yI doubles yellow: (4 + 9 - 20) * 2 = -14.
    EXPECT_EQ(result.expeditionScore(0, 0), (13 - 20) * 2);
    EXPECT_EQ(result.expeditionScore(4, 0), 2 - 20);
    EXPECT_EQ(result.expeditionScore(3, 0), 0);
    EXPECT_EQ(result.totalScoreForPlayerIndex(0), -14 - 18);
    EXPECT_EQ(result.expeditionScore(1, 1), -2);
    EXPECT_EQ(result.totalScoreForPlayerIndex(1), -2);
    EXPECT_EQ(result.totalScoreForPlayerIndex(2), 0);
    // Index 5 is past the five colours and reads as 0, as seat 2 does above.
    EXPECT_EQ(result.expeditionScore(5, 0), 0);
    // A result built now takes in gA as well: -14 - 18 - 10 = -42.
    EXPECT_EQ(VNHGameRoundResult(*game).totalScoreForPlayerIndex(0), seat0.currentScore());
}

}  // namespace
