// The two rule behaviours (Wendra1 always discards, Hadrik1 plays its lowest
// safe card), their card lists and their shared draw rule.
#include <gtest/gtest.h>

#include <set>

#include "ai/AiTestSupport.h"
#include "ai/VNHComputerPlayerBehaviourHadrik1.h"
#include "ai/VNHComputerPlayerBehaviourWendra1.h"
#include "platform/base/Random.h"

namespace {

using aitest::card;
using aitest::cards;
using aitest::identifiers;
using aitest::Table;
using Wendra1 = VNHComputerPlayerBehaviourWendra1;

std::string describe(const VNHGameMove& move) {
    std::string text = move.cardPlayed() ? "P " + move.cardPlayed()->identifier() : "D " + move.cardDiscarded()->identifier();
    if (!move.cardDrawn()) return text + " -";
    return text + (move.isDrawCardFromDiscardPile() ? " takes " : " names ") + move.cardDrawn()->identifier();
}

// The moves a behaviour makes for one position over a run of generator seeds.
std::set<std::string> movesOver(const VNHComputerPlayerBehaviour& behaviour, const Table& table, unsigned seeds = 40) {
    auto controller = aitest::controllerFor(aitest::makeGame(table));
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        platform::srandom(seed);
        auto move = behaviour.calculateMoveForCurrentPlayerInGameFlowController(*controller);
        if (!move) {
            ADD_FAILURE() << "no move";
            continue;
        }
        EXPECT_EQ(move->emoticonType(), VNHGameStateMoveEmoticonNone);
        EXPECT_EQ(move->moveNumber(), 1);
        seen.insert(describe(*move));
    }
    return seen;
}

TEST(RuleCardLists, SortingAndKeepingTheLowestCardOfEachColour) {
    auto list = cards("y7 b3 y2 yI");
    EXPECT_EQ(identifiers(Wendra1::removeCardsWithSameColorButHigherValueFromCardArray(list)), "yI b3");
    EXPECT_EQ(identifiers(list), "yI b3") << "works in place";
    auto other = cards("rA g2 y9 b4 gK y3");
    EXPECT_EQ(identifiers(Wendra1::sortCardsByExpeditionTypeAndValue(other)), "y3 y9 b4 gK g2 rA");
    Wendra1::Cards empty;
    EXPECT_TRUE(Wendra1::removeCardsWithSameColorButHigherValueFromCardArray(empty).empty());
}

TEST(RuleCardLists, ListsOfAPosition) {
    auto game = aitest::makeGame({.hand0 = "y5 y8 b2 gA",
                                  .hand1 = "y9 b3 w4",
                                  .expeditions0 = "yA b4",
                                  .expeditions1 = "y6 wJ w5",
                                  .discards = "g3 y2 g4",
                                  .drawPile = "r2 r3"});
    const VNHGamePlayer& me = *game->gamePlayers()[0];
    const VNHGamePlayer& opp = *game->gamePlayers()[1];
    EXPECT_EQ(identifiers(Wendra1::allExpeditionCardsForPlayer(opp, VNHExpeditionTypeWhite)), "wJ w5");
    EXPECT_EQ(identifiers(Wendra1::allExpeditionCardsForExpeditionType(VNHExpeditionTypeYellow, *game)), "yA y6");
    EXPECT_EQ(identifiers(Wendra1::allExpeditionCardsForPlayer(opp, *game)), "y6 wJ w5");
    // By identifier text: digits before letters.
    EXPECT_EQ(identifiers(Wendra1::allExpeditionCardsForGameState(*game)), "b4 w5 wJ y6 yA");
    EXPECT_EQ(identifiers(Wendra1::allExpeditionDrawCardsForGameState(*game)), "y2 g3 g4");
    EXPECT_EQ(identifiers(Wendra1::allCardsForGameState(*game)),
              "y2 y5 y6 y8 y9 yA b2 b3 b4 wJ w4 w5 g3 g4 gA r2 r3");
    EXPECT_EQ(identifiers(Wendra1::currentlyDrawableCardsForGameState(*game)), "y9 b3 w4 r2 r3");
    EXPECT_EQ(identifiers(Wendra1::playableCardsForPlayer(me, *game)), "yA b4 wJ w4 w5 g3 g4 gA r2 r3");
    EXPECT_EQ(identifiers(Wendra1::playableHandCardsForCurrentPlayerAndGameState(*game)), "gA");
    // The opponent can lay every yellow card from its 6 up, and any blue or green card.
    EXPECT_EQ(identifiers(Wendra1::discardableHandCardsForCurrentPlayerAndGameState(*game)), "y5");
}

struct DrawCase {
    const char* name;
    Table table;
    const char* discard;
    const char* expected;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class DrawRuleTest : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawRuleTest, ChoosesTheCardToDraw) {
    const auto& c = GetParam();
    auto game = aitest::makeGame(c.table);
    auto move = *game->proposedMoveForDiscardCard(card(c.discard), game->currentPlayer());
    Wendra1::addDrawnCardByRule(move, *game);
    EXPECT_EQ(describe(move), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DrawRuleTest,
    ::testing::Values(
        DrawCase{"HighestPlayableTop", {.hand0 = "r9", .discards = "y5 b7 w2", .drawPile = "g2"}, "r9", "D r9 takes b7"},
        DrawCase{"NeverThePileItCovers", {.hand0 = "b9", .discards = "y5 b7 w2", .drawPile = "g2"}, "b9", "D b9 takes y5"},
        DrawCase{"OnlyTopsTheSeatCanPlay",
                 {.hand0 = "r9", .expeditions0 = "b8", .discards = "y5 b7", .drawPile = "g2"}, "r9", "D r9 takes y5"},
        DrawCase{"TheFirstOfEqualValues", {.hand0 = "r9", .discards = "w6 y6", .drawPile = "g2"}, "r9", "D r9 takes y6"},
        // Nothing to take: the move names the hidden card at once.
        DrawCase{"OtherwiseTheDrawPile",
                 {.hand0 = "r9", .expeditions0 = "b8 y9", .discards = "y5 b7 r2", .drawPile = "g2 g3"}, "r9",
                 "D r9 names g3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wendra1, DiscardsTheLowestCardTheOpponentCannotUseOfAColourAtRandom) {
    Wendra1 behaviour;
    // The opponent takes any blue card and yellow from 6; it cannot use y2,
    // y4, w2, w5 (white top 6), g2, g3 (green top 7).
    // Nothing to take: each move names the hidden top of the draw pile.
    const Table table{.hand0 = "y2 y4 b3 w2 w5 g3 g2 y7",
                      .hand1 = "r2",
                      .expeditions1 = "y6 w6 g7",
                      .drawCount = 20};
    const std::string top = aitest::makeGame(table)->drawPile().back()->identifier();
    EXPECT_EQ(movesOver(behaviour, table),
              (std::set<std::string>{"D y2 names " + top, "D w2 names " + top, "D g2 names " + top}));
}

TEST(Wendra1, WithoutSuchACardDiscardsAnyHandCard) {
    Wendra1 behaviour;
    const Table table{.hand0 = "y2 b3 w4", .hand1 = "r2", .drawCount = 20};
    const std::string top = aitest::makeGame(table)->drawPile().back()->identifier();
    EXPECT_EQ(movesOver(behaviour, table),
              (std::set<std::string>{"D y2 names " + top, "D b3 names " + top, "D w4 names " + top}));
}

TEST(Wendra1, TakesAPlayableDiscard) {
    Wendra1 behaviour;
    const Table table{.hand0 = "y2 y3", .hand1 = "r2", .expeditions1 = "y9", .discards = "b5", .drawCount = 20};
    EXPECT_EQ(movesOver(behaviour, table), (std::set<std::string>{"D y2 takes b5"}));
}

TEST(Hadrik1, PlaysTheLowestPlayableCardOfAColourAtRandom) {
    VNHComputerPlayerBehaviourHadrik1 behaviour;
    // Playable: y5 y6 (yellow opened at 4), b3 b4; the 9 of an unopened colour is kept back.
    const Table table{.hand0 = "y6 y5 b4 b3 r9 w2",
                      .hand1 = "g2",
                      .expeditions0 = "y4 w3",
                      .discards = "g9",
                      .drawCount = 20};
    EXPECT_EQ(movesOver(behaviour, table), (std::set<std::string>{"P y5 takes g9", "P b3 takes g9"}));
}

TEST(Hadrik1, WithOnlyAHighCardOfAnUnopenedColourDiscardsInstead) {
    VNHComputerPlayerBehaviourHadrik1 behaviour;
    // Only the red 9 could be played; the first hand card the opponent
    // cannot use is the yellow 2 (its blue stands at 3, its yellow at 5).
    const Table table{.hand0 = "b4 y2 r9 y3",
                      .hand1 = "g2",
                      .expeditions0 = "b5 y6",
                      .expeditions1 = "b3 y5",
                      .drawCount = 20};
    EXPECT_EQ(movesOver(behaviour, table), (std::set<std::string>{"D y2 names " + aitest::makeGame(table)->drawPile().back()->identifier()}));
}

TEST(Hadrik1, WhenTheOpponentCouldUseEveryCardDiscardsAnyOne) {
    VNHComputerPlayerBehaviourHadrik1 behaviour;
    const Table table{.hand0 = "b2 y2", .hand1 = "g2", .expeditions0 = "b5 y6", .discards = "w9", .drawCount = 20};
    EXPECT_EQ(movesOver(behaviour, table), (std::set<std::string>{"D b2 takes w9", "D y2 takes w9"}));
}

}  // namespace
