/*
 * Plays whole games between computer players and checks the game state, the captured log and the
 * completion callback they leave behind. Most tests go through the fixture's play(), which builds
 * a controller, seeds the generator, starts the game and runs the loop until the completion block
 * raises `finished`; the test then reads the state from the returned controller. Tests that need
 * another set-up build the controller themselves and keep that order. Two seeds are at work: the
 * one given to the controller fixes the deal, while platform::srandom steers how the dealt cards
 * are played.
 */
#include "ai/VNHHeadlessGameController.h"

#include <gtest/gtest.h>

#include "ai/AiTestSupport.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

class HeadlessGameTest : public testsupport::VirtualClockTest {
protected:
    // Plays one seeded game to its end; the C generator is seeded with the
    // same number once the game exists (making a game's identifier reseeds it).
    std::shared_ptr<VNHHeadlessGameController> play(const std::string& first, const std::string& second, uint32_t seed,
                                                    bool printLog = false) {
        auto controller =
            VNHHeadlessGameController::headlessGameControllerForPlayer(players.record(first), players.record(second), seed);
        platform::srandom(seed);
        controller->setShouldPrintGameLog(printLog);
        // Tests call play() more than once; a count left from an earlier game would end the wait
        // below before this game had finished.
        finished = 0;
        controller->setDidFinishGameCompletionBlock([this](VNHHeadlessGameController&) { ++finished; });
        controller->playGame();
        // A refused move leaves the turn loop waiting: the game then never ends.
        const bool ended = loop().runUntil([this] { return finished > 0; }, 20.0);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void.
        // After a game that did not end, the caller still gets the controller and goes on with its
        // own checks.
        EXPECT_TRUE(ended) << first << " vs " << second << " seed " << seed << "\n"
                           << controller->gameFlowController()->gameState()->neatGameLogDescription();
        return controller;
    }

    // Flattens the play log into decimal bytes, each followed by a comma, so that two games
    // compare as plain strings. The comma keeps bytes 1 and 12 ("1,12,") apart from 11 and 2
    // ("11,2,").
    static std::string movesOf(const VNHGameState& game) {
        std::string text;
        for (const auto& move : game.playLog()) {
            for (uint8_t byte : move.binaryRepresentation()) text += std::to_string(byte) + ",";
        }
        return text;
    }

    aitest::ScopedComputerPlayers players;
    int finished = 0;
};

// The order counts: `first` takes the own seat and `second` the opponent's, so {"AI:1", "AI:L1"}
// and {"AI:L1", "AI:1"} are different games.
struct Pairing {
    const char* first;
    const char* second;
};

// Every behaviour built, against itself and the others. Two always-discarding
// behaviours hardly ever draw from the draw pile; that game has a test of its own.
const Pairing kPairings[] = {
    {"AI:1", "AI:1"}, {"AI:1", "AI:L1"}, {"AI:L1", "AI:1"}, {"AI:1", "Hadrik1"}, {"Hadrik1", "AI:L1"}, {"Hadrik1", "Hadrik1"},
};

// Six pairings with three seeds make 18 games. The log capture is created anew for each, so a
// message found or missing belongs to that game alone.
TEST_F(HeadlessGameTest, SeededGamesOfEveryBehaviourEndWithoutRefusedMovesAndSurviveTheirRecord) {
    for (const Pairing& pairing : kPairings) {
        for (uint32_t seed : {1u, 2u, 77u}) {
            SCOPED_TRACE(std::string(pairing.first) + " vs " + pairing.second + " seed " + std::to_string(seed));
            platform::LogCapture log;
            // Printing is switched on because the round trip checked at the end of the loop has no
            // result without it.
            auto controller = play(pairing.first, pairing.second, seed, true);
            const VNHGameState& game = *controller->gameFlowController()->gameState();
            EXPECT_EQ(finished, 1);
            EXPECT_TRUE(game.drawPile().empty());
            EXPECT_TRUE(game.roundFinished());
            // Each of the 44 cards of the draw pile was drawn by one move; the
            // other moves took a discard.
            const auto fromDrawPile = std::count_if(game.playLog().begin(), game.playLog().end(),
                                                    [](const VNHGameMove& m) { return !m.isDrawCardFromDiscardPile(); });
            EXPECT_EQ(fromDrawPile, 44);
            // These checks look for the absence of exact texts, so a rewording of the logged
            // messages has to be carried over here for them to keep their meaning.
            EXPECT_FALSE(log.contains("failed for gamestate"));
            EXPECT_FALSE(log.contains("Serious problem"));
            EXPECT_FALSE(log.contains("invalid move"));
            // Hands are full even at the end of the round, since the last move still draws its
            // card.
            for (const auto& seat : game.gamePlayers()) EXPECT_EQ(seat->handCards().size(), size_t(VNHHandSize));
            EXPECT_TRUE(log.contains("-[VNHHeadlessGameController gameFlowControllerGameRoundDidEnd:] \n====="));
            EXPECT_TRUE(log.contains("loadedGameState: --> description was the same! awesomeness <---"));
            // Comparing with an optional fails both for a round trip that differed (false) and for
            // one that never ran (no value).
            EXPECT_EQ(controller->roundTripWasSame(), std::optional<bool>(true));
        }
    }
}

TEST_F(HeadlessGameTest, TheRuleBehavioursNameTheHiddenCardAndAreAppliedAllTheSame) {
    platform::LogCapture log;
    auto controller = play("Hadrik1", "AI:L1", 5);
    EXPECT_TRUE(log.contains("AI " + players.record("AI:L1")->name() + " had knowledge!"));
    EXPECT_TRUE(log.contains("AI " + players.record("Hadrik1")->name() + " had knowledge!"));
    EXPECT_TRUE(log.contains("-[VNHGameFlowController applyGameMove:] move had knowledge of card drawn"));
    EXPECT_FALSE(log.contains("failed for gamestate"));
    EXPECT_TRUE(controller->gameFlowController()->gameState()->roundFinished());
}

// play() has no way to pass a limit, so the controller is set up here, with the limit in place
// before the game starts. At most 44 of the 150 moves can have used the draw pile, so at least 106
// took a discard. The completion block runs at the limit too, though the round is unfinished.
TEST_F(HeadlessGameTest, AMoveLimitClosesAGameThatWouldHardlyEverEnd) {
    auto controller =
        VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:L1"), players.record("AI:L1"), 5);
    controller->setMoveLimit(150);
    controller->setDidFinishGameCompletionBlock([this](VNHHeadlessGameController&) { ++finished; });
    controller->playGame();
    ASSERT_TRUE(loop().runUntil([this] { return finished > 0; }, 20.0));
    const VNHGameState& game = *controller->gameFlowController()->gameState();
    EXPECT_EQ(game.playLog().size(), 150u);
    EXPECT_FALSE(game.roundFinished());
    EXPECT_EQ(game.rematchState(), RematchStateClosed);
}

TEST_F(HeadlessGameTest, TheBasePersonaNeverNamesTheHiddenCard) {
    platform::LogCapture log;
    play("AI:1", "AI:1", 9);
    // The short text matches both messages of the test with the rule behaviours: the one naming
    // the AI and the one from applyGameMove.
    EXPECT_FALSE(log.contains("had knowledge"));
}

TEST_F(HeadlessGameTest, TheSameSeedDealsTheSameCardsAndTheSameGeneratorSeedPlaysTheSameGame) {
    auto a = play("AI:1", "AI:L1", 31);
    auto b = play("AI:1", "AI:L1", 31);
    const VNHGameState& ga = *a->gameFlowController()->gameState();
    const VNHGameState& gb = *b->gameFlowController()->gameState();
    for (size_t seat = 0; seat < 2; ++seat) {
        // Start hands are compared, not the current ones, which change with every move.
        EXPECT_EQ(aitest::identifiers(ga.gamePlayers()[seat]->startHand()),
                  aitest::identifiers(gb.gamePlayers()[seat]->startHand()));
    }
    EXPECT_EQ(movesOf(ga), movesOf(gb));
    // The identifier does not follow from the seed: equal games still have different ones.
    EXPECT_NE(ga.UUID(), gb.UUID());
}

TEST_F(HeadlessGameTest, TwoGamesAtOnceServedByTheSameBehaviourObjectsBothEnd) {
    auto a = VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:1"), players.record("AI:1"), 12);
    auto b = VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:1"), players.record("AI:1"), 12);
    int done = 0;
    a->setDidFinishGameCompletionBlock([&](VNHHeadlessGameController&) { ++done; });
    b->setDidFinishGameCompletionBlock([&](VNHHeadlessGameController&) { ++done; });
    // Two games at once, served by the same behaviour object.
    a->playGame();
    b->playGame();
    ASSERT_TRUE(loop().runUntil([&] { return done == 2; }, 60.0));
    const VNHGameState& ga = *a->gameFlowController()->gameState();
    const VNHGameState& gb = *b->gameFlowController()->gameState();
    // Only the deal is compared here, not the moves.
    EXPECT_EQ(aitest::identifiers(ga.gamePlayers()[0]->startHand()), aitest::identifiers(gb.gamePlayers()[0]->startHand()));
    EXPECT_TRUE(ga.roundFinished());
    EXPECT_TRUE(gb.roundFinished());
}

TEST_F(HeadlessGameTest, AnotherGeneratorSeedPlaysTheSameDealDifferently) {
    auto a = play("AI:1", "AI:1", 12);
    auto b = VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:1"), players.record("AI:1"), 12);
    // The first game left this at 1, which would end the wait below at once.
    finished = 0;
    b->setDidFinishGameCompletionBlock([this](VNHHeadlessGameController&) { ++finished; });
    // Called after the controller is made, since making the game reseeds the generator. The deal
    // stays that of seed 12; only the play now follows 13 instead of 12.
    platform::srandom(13);
    b->playGame();
    ASSERT_TRUE(loop().runUntil([this] { return finished > 0; }, 20.0));
    EXPECT_NE(movesOf(*a->gameFlowController()->gameState()), movesOf(*b->gameFlowController()->gameState()));
}

// Nothing is played here: the seats, the seed and the 44 cards left in the draw pile are in place
// as soon as the controller exists.
TEST_F(HeadlessGameTest, SeatsTheFirstRecordAtTheOwnSeatMarkedNotLocal) {
    auto controller = VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:1"),
                                                                                 players.record("AI:L1"), 3);
    const VNHGameState& game = *controller->gameFlowController()->gameState();
    EXPECT_EQ(game.myGamePlayer()->playerID(), "AI:1");
    EXPECT_FALSE(game.myGamePlayer()->isLocal());
    EXPECT_EQ(game.opponentGamePlayer()->playerID(), "AI:L1");
    EXPECT_FALSE(game.opponentGamePlayer()->isLocal());
    EXPECT_EQ(game.mersenneSeed(), 3u);
    EXPECT_EQ(game.drawPile().size(), 44u);
    // The controller itself takes part as the local participant, although neither seat is marked
    // local.
    EXPECT_EQ(controller->gameFlowController()->localParticipant(), controller);
}

TEST_F(HeadlessGameTest, WithoutPrintingOnlyTheCompletionRunsAndItRunsOnce) {
    platform::LogCapture log;
    auto controller = play("AI:1", "Hadrik1", 4);
    EXPECT_FALSE(log.contains("gameFlowControllerGameRoundDidEnd"));
    EXPECT_FALSE(controller->roundTripWasSame().has_value());
    EXPECT_FALSE(controller->didFinishGameCompletionBlock());
    // The round has ended; telling the end again finds no block to call.
    int late = 0;
    // The first block was dropped once it had run, so the repeated end calls this new one: `late`
    // goes to 1 while `finished` stays at 1. The loop is not run in between, so the report has to
    // come within continueGame().
    controller->setDidFinishGameCompletionBlock([&](VNHHeadlessGameController&) { ++late; });
    controller->gameFlowController()->continueGame();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(late, 1) << "the round end is reported to every continueGame after the end";
}

TEST_F(HeadlessGameTest, AGameWithoutCompletionAndPrintingEndsQuietly) {
    platform::LogCapture log;
    auto controller =
        VNHHeadlessGameController::headlessGameControllerForPlayer(players.record("AI:L1"), players.record("Hadrik1"), 8);
    controller->playGame();
    auto game = controller->gameFlowController()->gameState();
    // With no completion block to wait for, the test polls the state itself.
    ASSERT_TRUE(loop().runUntil([&] { return game->roundFinished(); }, 60.0));
    // The round can count as finished before its end has been reported; draining runs what is
    // still queued, so that the log is checked after it.
    loop().drain();
    EXPECT_FALSE(log.contains("gameFlowControllerGameRoundDidEnd"));
}

TEST_F(HeadlessGameTest, TheBasePersonaBeatsTheAlwaysDiscardingBehaviourInNearlyEveryGame) {
    // About 93 games in 100 over many seeds; the base persona opens colours
    // eagerly, since discarding what the opponent could play costs much, and
    // now and then ends below zero.
    int wins = 0, games = 0;
    for (uint32_t seed = 100; seed < 120; ++seed) {
        // Each seed is played from both seats, so an advantage of one seat falls to both
        // behaviours. That makes 20 seeds times 2, or 40 games.
        for (bool baseFirst : {true, false}) {
            auto controller = baseFirst ? play("AI:1", "AI:L1", seed) : play("AI:L1", "AI:1", seed);
            const VNHGameState& game = *controller->gameFlowController()->gameState();
            const auto& base = game.gamePlayers()[baseFirst ? 0 : 1];
            const auto& other = game.gamePlayers()[baseFirst ? 1 : 0];
            ++games;
            // A tie does not count as a win.
            if (base->currentScore() > other->currentScore()) ++wins;
        }
    }
    // 34 of 40 is 85 in 100, which leaves room below the usual rate of about 37 wins.
    EXPECT_GE(wins, 34) << wins << " of " << games;
}

// A default-constructed state, with no players seated or cards dealt by the test, stands for one
// that cannot be restored. roundTrip() is static and reports this through `same`, still giving the
// original's description, so neither a controller nor the loop is needed.
TEST(HeadlessRoundTrip, AGameThatCannotBeReadBackIsNotTheSame) {
    auto game = std::make_shared<VNHGameState>();
    const auto trip = VNHHeadlessGameController::roundTrip(*game);
    EXPECT_FALSE(trip.same);
    EXPECT_FALSE(trip.originalDescription.empty());
}

}  // namespace
