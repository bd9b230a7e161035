/*
 * Pins down how a game state is set up: its seats, the deal a seed produces, the starting seat,
 * what a new round resets and the defaults of a fresh state. Most tests take a finished deal from
 * dealtGame(seed); others call basicSetupWithSeed and, where cards are needed,
 * setupForStartOfRound after it. Whole games are compared through modeltest::snapshot. The
 * Mersenne Twister functions are called without a generator object, so two tests check that
 * neither earlier draws nor parallel deals change a result.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "model/MersenneTwister.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameState.h"
#include "platform/base/Random.h"

namespace {

using modeltest::dealtGame;
using modeltest::identifiers;

TEST(VNHGameStateSetup, DealVectors) {
    struct Case {
        uint32_t seed;
        int starter;
        const char* seat0;
        const char* seat1;
        // The last element of drawPile() counts as the top.
        const char* top;
    };
    const Case cases[] = {
        // The tutorial's seed.
        {87487277U, 0, "b2 b9 b5 wA r8 bA g6 r3", "y5 b4 r9 w5 r7 y6 y2 g5", "y7"},
        // Seat 1 starts, yet seat 0 receives the first card.
        {0U, 1, "y9 yI g5 yA b6 wJ b4 g2", "w8 r6 wA b8 y7 b7 w7 gA", "y2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        auto game = dealtGame(c.seed);
        // Stops the test on failure, because the lines below index both seats.
        ASSERT_EQ(game->gamePlayers().size(), 2u);
        EXPECT_EQ(game->mersenneSeed(), c.seed);
        EXPECT_EQ(game->startingPlayerIndex(), c.starter);
        EXPECT_EQ(game->firstMatchStartingPlayerIndex(), c.starter);
        EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[size_t(c.starter)]);
        EXPECT_EQ(identifiers(game->gamePlayers()[0]->handCards()), c.seat0);
        EXPECT_EQ(identifiers(game->gamePlayers()[1]->handCards()), c.seat1);
        EXPECT_EQ(identifiers(game->gamePlayers()[0]->startHand()), c.seat0);
        EXPECT_EQ(identifiers(game->gamePlayers()[1]->startHand()), c.seat1);
        // 60 cards less two hands of 8 leave 44. The assertion also keeps back() from being called
        // on an empty pile.
        ASSERT_EQ(game->drawPile().size(), 44u);
        EXPECT_EQ(game->drawPile().back()->identifier(), c.top);
        EXPECT_TRUE(game->playLog().empty());
        for (const auto& pile : game->expeditionDrawPiles()) EXPECT_TRUE(pile.empty());
    }
}

TEST(VNHGameStateSetup, TheDeckIsAPermutationOfAllSixtyCards) {
    for (uint32_t seed : {0U, 1U, 87487277U, 0xFFFFFFFFU, 0x7FFFFFFFU}) {
        auto game = dealtGame(seed);
        // The set holds card pointers, so a card present twice collapses into one entry and the
        // count falls short of 60.
        std::set<const VNHCard*> all(game->drawPile().begin(), game->drawPile().end());
        for (const auto& seat : game->gamePlayers()) all.insert(seat->handCards().begin(), seat->handCards().end());
        EXPECT_EQ(all.size(), 60u) << seed;
    }
}

TEST(VNHGameStateSetup, TheSameSeedDealsTheSameGameWhateverDrewInBetween) {
    auto first = dealtGame(4711);
    const uint32_t other = 99;
    // Leaves the generator in a different state from the one the first deal started with, so the
    // second deal matches only if setup seeds it again.
    MersenneTwisterSeedByArray(&other, 1);
    for (int i = 0; i < 1000; ++i) MersenneTwisterNextUInt32();
    auto second = dealtGame(4711);
    EXPECT_EQ(modeltest::snapshot(*first), modeltest::snapshot(*second));
    EXPECT_EQ(first->startingPlayerIndex(), second->startingPlayerIndex());
}

TEST(VNHGameStateSetup, GamesDealtOnManyThreadsAtOnceMatchTheirSingleThreadedDeal) {
    std::vector<uint32_t> seeds;
    // The product wraps modulo 2^32, for example i = 2 gives 1013904226. The multiplier is odd, so
    // the 16 seeds stay distinct.
    for (uint32_t i = 0; i < 16; ++i) seeds.push_back(i * 2654435761U);
    std::vector<modeltest::GameSnapshot> expected;
    for (uint32_t seed : seeds) expected.push_back(modeltest::snapshot(*dealtGame(seed)));

    // Sized before the threads start: each thread writes only its own element and nothing
    // reallocates, so no lock is needed.
    std::vector<modeltest::GameSnapshot> dealt(seeds.size());
    std::latch start(std::ptrdiff_t(seeds.size()));  // all deal at once
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The index is captured by value because the loop changes it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int repeat = 0; repeat < 20; ++repeat) dealt[i] = modeltest::snapshot(*dealtGame(seeds[i]));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(dealt, expected);
}

TEST(VNHGameStateSetup, TheStartingSeatAlternatesAlongARematchChain) {
    struct Case {
        uint16_t rematchID;
        uint8_t firstStarter;
        uint8_t expected;
    };
    // The expected seat is (firstStarter + rematchID) % 2: rematch 3 after seat 0 gives 1, rematch
    // 1 after seat 1 gives 0.
    const Case cases[] = {{1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {1, 1, 0}, {2, 1, 1}};
    // Dealt without a rematch, seed 0 starts seat 1 and the other starts seat 0, so the loop shows
    // that the chain overrides the seed.
    for (uint32_t seed : {0U, 87487277U}) {
        for (const auto& c : cases) {
            VNHGameState game;
            // Both values go in before the setup calls, which take the starting seat from them.
            game.setRematchID(c.rematchID);
            game.setFirstMatchStartingPlayerIndex(c.firstStarter);
            game.basicSetupWithSeed(seed);
            game.setupForStartOfRound();
            EXPECT_EQ(game.startingPlayerIndex(), c.expected) << seed << "/" << c.rematchID;
            EXPECT_EQ(game.firstMatchStartingPlayerIndex(), c.firstStarter);
            EXPECT_EQ(game.currentPlayer()->playerIndex(), c.expected);
        }
    }
}

TEST(VNHGameStateSetup, SeatsAreCreatedOnceAndKeptAcrossDeals) {
    VNHGameState game;
    EXPECT_TRUE(game.gamePlayers().empty());
    EXPECT_EQ(game.myGamePlayer(), nullptr);
    game.basicSetupWithSeed(5);
    ASSERT_EQ(game.gamePlayers().size(), 2u);
    EXPECT_TRUE(game.gamePlayers()[0]->isLocal());
    EXPECT_FALSE(game.gamePlayers()[1]->isLocal());
    EXPECT_EQ(game.gamePlayers()[1]->playerIndex(), 1);
    auto seat0 = game.gamePlayers()[0];
    seat0->setWantsRematch(true);
    // A second setup with another seed must reuse the seat objects, so the flag set on seat 0
    // survives.
    game.basicSetupWithSeed(6);
    EXPECT_EQ(game.gamePlayers()[0], seat0);
    EXPECT_TRUE(seat0->wantsRematch());
    EXPECT_EQ(game.myGamePlayer(), seat0);
    EXPECT_EQ(game.opponentGamePlayer(), game.gamePlayers()[1]);
    game.setMyPlayerIndex(1);
    EXPECT_EQ(game.opponentGamePlayer(), seat0);
}

TEST(VNHGameStateSetup, ANewRoundClearsThePreviousOne) {
    auto game = dealtGame(3);
    auto& seat = *game->currentPlayer();
    const VNHCard* first = seat.handCards()[0];
    auto move = game->proposedMoveForDiscardCard(first, game->currentPlayer());
    ASSERT_TRUE(move);
    // The drawn card is added before the move is applied.
    game->addCardDrawnToMoveIfNecessary(*move);
    ASSERT_TRUE(game->applyGameMove(*move, true));
    game->currentPlayer()->playHandCard(game->currentPlayer()->handCards()[0]);

    // Called without another basicSetupWithSeed, so the state must deal again from the seed it
    // already holds.
    game->setupForStartOfRound();
    EXPECT_EQ(modeltest::snapshot(*game), modeltest::snapshot(*dealtGame(3)));
    for (const auto& s : game->gamePlayers()) {
        EXPECT_EQ(s->handCards().size(), 8u);
        EXPECT_EQ(s->scoreHistory(), std::vector<int64_t>{0});
    }
}

TEST(VNHGameStateSetup, ARandomGameTakesItsSeedFromTheProcessRandom) {
    platform::srandom(12345);
    const auto expectedSeed = uint32_t(platform::random());
    VNHGameState game;
    // Rewinds the process generator after the game is constructed, so that the first value
    // setupRandomGame draws is the one recorded above.
    platform::srandom(12345);
    game.setupRandomGame();
    EXPECT_EQ(game.mersenneSeed(), expectedSeed);
    EXPECT_EQ(modeltest::snapshot(game), modeltest::snapshot(*dealtGame(expectedSeed)));
}

TEST(VNHGameStateSetup, NewStatesAndTutorialState) {
    VNHGameState a;
    VNHGameState b;
    EXPECT_EQ(a.UUID().size(), 36u);
    EXPECT_NE(a.UUID(), b.UUID());
    for (char ch : a.UUID()) EXPECT_FALSE(ch >= 'A' && ch <= 'Z');
    EXPECT_EQ(a.rematchID(), 0);
    EXPECT_EQ(a.rematchState(), RematchStateRunning);
    EXPECT_EQ(a.gameType(), GameTypeLocal);
    EXPECT_FALSE(a.isOnlineGame());
    a.setGameType(GameTypeOnlineRandom);
    EXPECT_TRUE(a.isOnlineGame());

    a.setTutorialType(TutorialTypeRead);
    a.setTutorialStateObject(platform::Value(3), "step");
    EXPECT_EQ(a.tutorialStateObjectForKey("step"), platform::Value(3));
    // Switching to no tutorial keeps the stored step; switching on to a different tutorial below
    // drops it.
    a.setTutorialType(TutorialTypeNone);
    EXPECT_EQ(a.tutorialStateObjectForKey("step"), platform::Value(3));
    a.setTutorialType(TutorialTypeListen);
    EXPECT_TRUE(a.tutorialStateObjectForKey("step").isNull());
    EXPECT_EQ(a.tutorialType(), TutorialTypeListen);
}

}  // namespace
