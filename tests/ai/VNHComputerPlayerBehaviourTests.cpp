// The computer player as a participant of the turn loop: the calculation on
// the background queue and the hand-off of its move to the main thread.
#include "ai/VNHComputerPlayerBehaviour.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ai/AiTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

// Notes the moves the turn loop reports, and on which thread.
class RecordingParticipant : public VNHGameFlowControllerParticipant {
public:
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController&) override { ++waiting; }
    void gameFlowController(VNHGameFlowController&, const VNHGameMove& move) override {
        // Stores a copy, so the tests can look at the move after the callback has returned.
        applied.push_back(move);
        // Once a single move arrives off the main thread this stays false, whatever comes later.
        // It starts as true, so it says something only after at least one move was applied.
        onMainThread = onMainThread && platform::isMainThread();
    }
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override {}
    void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override {}
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {}

    int waiting = 0;
    std::vector<VNHGameMove> applied;
    bool onMainThread = true;
};

// Hands back a move that draws from the draw pile but names its top card.
class KnowingBehaviour : public VNHComputerPlayerBehaviour {
public:
    // Discards the first hand card and names the top of the draw pile, which is the back of the
    // vector. Both the hand and the draw pile must hold a card, as front, back and the optional
    // are used unchecked.
    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override {
        const auto& game = *controller.gameState();
        auto move = game.proposedMoveForDiscardCard(game.currentPlayer()->handCards().front(), game.currentPlayer());
        move->setCardDrawn(game.drawPile().back());
        return move;
    }
};

// Each game comes from a seed and is moved along by running the main loop until the background
// result has been delivered. The tests wait for a visible effect, such as a recorded move or a log
// line, and not for a fixed time.
class ComputerParticipantTest : public testsupport::VirtualClockTest {
protected:
    // A dealt game whose seat 0 is the computer player to move; the local
    // participant is the recorder.
    std::shared_ptr<VNHGameFlowController> computerToMove(uint32_t seed,
                                                          std::shared_ptr<VNHComputerPlayerBehaviour> behaviour) {
        auto game = std::make_shared<VNHGameState>();
        game->basicSetupWithSeed(seed);
        game->setupForStartOfRound();
        auto seat = game->gamePlayers()[0];
        seat->setIsLocal(false);
        seat->setPlayer(std::make_shared<VNHComputerPlayerRecord>("AI:1", "Ms. Quennel", std::move(behaviour)));
        game->gamePlayers()[1]->setIsLocal(true);
        // Set after the round's set-up, so that seat 0 is to move whichever seat the set-up chose.
        game->setCurrentPlayer(seat);
        auto controller = aitest::controllerFor(game);
        controller->setLocalParticipant(participant);
        return controller;
    }

    // One recorder serves all controllers of a test, so with two games its list holds the moves of
    // both.
    std::shared_ptr<RecordingParticipant> participant = std::make_shared<RecordingParticipant>();
};

TEST_F(ComputerParticipantTest, TheRequestReturnsAtOnceAndTheMoveArrivesOnTheMainThread) {
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto controller = computerToMove(7, behaviour);
    auto game = controller->gameState();
    // Seeds the shared generator before the request, because the base behaviour's choice depends
    // on it.
    platform::srandom(7);
    controller->continueGame();  // announces the round
    controller->continueGame();  // asks the computer seat
    EXPECT_TRUE(game->playLog().empty()) << "nothing is applied inside the request";
    EXPECT_EQ(participant->waiting, 0) << "the local participant is not asked for the computer's move";
    // The background queue cannot apply the move itself: it hands it to the main loop, which has
    // to run here for the move to arrive.
    ASSERT_TRUE(loop().runUntil([&] { return !participant->applied.empty(); }));
    EXPECT_TRUE(participant->onMainThread);
    ASSERT_EQ(game->playLog().size(), 1u);
    const VNHGameMove& move = game->playLog().front();
    EXPECT_EQ(move.gamePlayer(), game->gamePlayers()[0]);
    EXPECT_EQ(move.moveNumber(), 1);
    EXPECT_NE(move.cardDrawn(), nullptr) << "the turn loop names the card drawn from the draw pile";
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[1]);
}

// The behaviour gets the controller by reference, so the pending work must hold an owner of its
// own. The game is kept separately to show that the move was applied although the test had dropped
// its controller.
TEST_F(ComputerParticipantTest, TheMoveKeepsTheFlowControllerAliveUntilItIsDelivered) {
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto controller = computerToMove(8, behaviour);
    auto game = controller->gameState();
    std::weak_ptr<VNHGameFlowController> weak = controller;
    behaviour->gameFlowControllerIsWaitingForPlayerMove(*controller);
    controller.reset();  // the screen went away
    ASSERT_TRUE(loop().runUntil([&] { return game->playLog().size() == 1; }));
    // A second wait is needed, since the play log grows while the delivery is still running and
    // still holds the controller.
    EXPECT_TRUE(loop().runUntil([&] { return weak.expired(); })) << "and lets it go afterwards";
}

// Both requests are made before the loop runs, so neither move has been applied when the second
// calculation is asked for. State kept in the behaviour between request and delivery could mix the
// two games up.
TEST_F(ComputerParticipantTest, OneBehaviourServesTwoGamesAtOnce) {
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto first = computerToMove(21, behaviour);
    auto second = computerToMove(22, behaviour);
    behaviour->gameFlowControllerIsWaitingForPlayerMove(*first);
    behaviour->gameFlowControllerIsWaitingForPlayerMove(*second);
    ASSERT_TRUE(loop().runUntil([&] { return participant->applied.size() == 2; }));
    for (const auto& controller : {first, second}) {
        const auto& game = *controller->gameState();
        ASSERT_EQ(game.playLog().size(), 1u);
        const VNHGameMove& move = game.playLog().front();
        EXPECT_EQ(move.gamePlayer(), game.gamePlayers()[0]);
        EXPECT_EQ(move.gameState().get(), &game);
        // By now the card has left the hand, so it is looked up among the cards the seat started
        // with.
        const VNHCard* handCard = move.handcard();
        EXPECT_TRUE(std::find(game.gamePlayers()[0]->startHand().begin(), game.gamePlayers()[0]->startHand().end(),
                              handCard) != game.gamePlayers()[0]->startHand().end());
    }
}

// Naming the hidden card shows in the log under the record's name, but does not cost the seat its
// move: one move is applied and stands in the play log.
TEST_F(ComputerParticipantTest, AMoveThatNamesTheHiddenCardIsLoggedAndAppliedAllTheSame) {
    platform::LogCapture log;
    auto controller = computerToMove(9, std::make_shared<KnowingBehaviour>());
    controller->continueGame();
    controller->continueGame();
    ASSERT_TRUE(loop().runUntil([&] { return participant->applied.size() == 1; }));
    EXPECT_TRUE(log.contains("AI Ms. Quennel had knowledge!"));
    EXPECT_EQ(controller->gameState()->playLog().size(), 1u);
}

TEST_F(ComputerParticipantTest, TheOtherParticipantCallsChangeNothing) {
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto controller = computerToMove(10, behaviour);
    // The game's log text serves as a fingerprint of the position, compared again once every queue
    // is empty.
    const auto before = controller->gameState()->neatGameLogDescription();
    VNHGameMove move;
    behaviour->gameFlowController(*controller, move);
    behaviour->gameFlowControllerGameRoundDidEnd(*controller);
    behaviour->gameFlowControllerDidStartNewRound(*controller);
    behaviour->gameFlowControllerOpponentLeftGame(*controller);
    // Whatever they might have sent to the background is done and back.
    platform::dispatch::waitForGlobalIdle();
    // Comes after the wait for the background, because background work can post to the main loop;
    // drained first, the loop could miss a late delivery.
    loop().drain();
    EXPECT_EQ(controller->gameState()->neatGameLogDescription(), before);
    EXPECT_TRUE(participant->applied.empty());
}

// The table gives no hand0, so the seat to move has nothing to play or discard and the calculation
// returns no move. The log line is then the one sign that it has finished, which is why the wait
// looks for it.
TEST_F(ComputerParticipantTest, ASeatWithoutCardsGetsNoMove) {
    platform::LogCapture log;
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto controller = aitest::controllerFor(aitest::makeGame({.hand1 = "y2", .drawCount = 5}));
    controller->setLocalParticipant(participant);
    behaviour->gameFlowControllerIsWaitingForPlayerMove(*controller);
    ASSERT_TRUE(loop().runUntil([&] { return log.contains("no move"); }));
    EXPECT_TRUE(participant->applied.empty());
}

TEST(ComputerCalculation, TheBaseChoiceIsTheSameForTheSameGeneratorSeed) {
    auto controller = aitest::controllerFor(aitest::makeGame(
        {.hand0 = "y4 b6 w3 g2 r9 rA yI bJ", .hand1 = "y2 y3", .expeditions1 = "b2", .discards = "r2 g5 w9", .drawCount = 30}));
    VNHComputerPlayerBehaviour behaviour;
    auto choose = [&] {
        // Reseeded for each run, as a calculation advances the generator and the next one would
        // otherwise start from a different state.
        platform::srandom(99);
        auto move = behaviour.calculateMoveForCurrentPlayerInGameFlowController(*controller);
        // A missing move becomes empty bytes. The check on the first result rules that out;
        // otherwise six failed runs would compare as equal.
        return move ? move->binaryRepresentation() : Bytes{};
    };
    const Bytes first = choose();
    EXPECT_FALSE(first.empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(choose(), first);
}

}  // namespace
