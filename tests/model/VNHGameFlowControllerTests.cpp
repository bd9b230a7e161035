#include "model/VNHGameFlowController.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "model/FakeGameMatch.h"
#include "model/ModelTestSupport.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

using modeltest::TestPlayerRecord;

VNHGameMove randomLegalMove(const VNHGameState& game, std::mt19937& rng) {
    auto moves = modeltest::legalMoves(game);
    VNHGameMove move = moves.at(rng() % moves.size());
    // A move made on this device does not know the hidden card: the turn loop names it.
    if (!move.isDrawCardFromDiscardPile()) move.setCardDrawn(nullptr);
    return move;
}

// Records what the turn loop tells it. In "playing" mode it acts like the game
// screen: it posts the game events, picks random legal moves and calls
// continueGame() in a later run-loop pass, as after its animations.
class RecordingParticipant : public VNHGameFlowControllerParticipant {
public:
    explicit RecordingParticipant(bool playing = false, uint32_t seed = 1) : playing_(playing), rng_(seed) {}

    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override {
        calls.push_back("waiting");
        if (!playing_) return;
        const VNHGameState& game = *controller.gameState();
        EXPECT_TRUE(game.currentPlayer()->isLocal());
        controller.postGameEvent(VNHEventPlayerMustPlay);
        const VNHGameMove move = randomLegalMove(game, rng_);
        controller.postGameEvent(move.isPlayMove() ? VNHEventPlayerMustDrawAfterPlay : VNHEventPlayerMustDrawAfterDiscard,
                                 move.handcard());
        auto weak = controller.weak_from_this();
        platform::dispatchAsyncMain([weak, move] {
            if (auto c = weak.lock()) c->applyGameMove(move);
        });
    }
    void gameFlowController(VNHGameFlowController& controller, const VNHGameMove& move) override {
        calls.push_back("applied");
        applied.push_back(move);
        if (!playing_) return;
        if (move.gamePlayer()->isLocal()) controller.postGameEvent(VNHEventPlayerEndedTurn, nullptr, move.cardDrawn());
        continueLater(controller);
    }
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) override {
        calls.push_back("ended");
        if (playing_) controller.postGameEvent(VNHEventGameEnded);
    }
    void gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) override {
        calls.push_back("started");
        if (!playing_) return;
        controller.postGameEvent(VNHEventGameStarted);
        continueLater(controller);
    }
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override { calls.push_back("opponentLeft"); }

    size_t count(const std::string& what) const { return size_t(std::count(calls.begin(), calls.end(), what)); }

    std::vector<std::string> calls;
    std::vector<VNHGameMove> applied;

private:
    static void continueLater(VNHGameFlowController& controller) {
        auto weak = controller.weak_from_this();
        platform::dispatchAsyncMain([weak] {
            if (auto c = weak.lock()) c->continueGame();
        });
    }
    bool playing_;
    std::mt19937 rng_;
};

// Stands in for a computer behaviour: only ever asked for moves, which it hands
// back on the main thread some time later.
class RandomComputer : public VNHGameFlowControllerParticipant {
public:
    explicit RandomComputer(uint32_t seed = 2) : rng_(seed) {}
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override {
        ++asked;
        if (!moves) return;
        EXPECT_FALSE(controller.gameState()->currentPlayer()->isLocal());
        const VNHGameMove move = randomLegalMove(*controller.gameState(), rng_);
        auto weak = controller.weak_from_this();
        platform::dispatchAsyncMain([weak, move] {
            if (auto c = weak.lock()) c->applyGameMove(move);
        });
    }
    void gameFlowController(VNHGameFlowController&, const VNHGameMove&) override { ADD_FAILURE() << "behaviours are only asked for moves"; }
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override { ADD_FAILURE(); }
    void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override { ADD_FAILURE(); }
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override { ADD_FAILURE(); }
    int asked = 0;
    bool moves = true;

private:
    std::mt19937 rng_;
};

class FakeFlowServices : public VNHGameFlowServices {
public:
    int pushNotificationsState() const override { return push; }
    VNHMatchDifference moveDifferenceInMatchData(VNHGameState&, const platform::Bytes&) override {
        ++differenceCalls;
        return difference;
    }
    void updateGamePlayersFromMatchIfNecessary(VNHGameState&, const std::shared_ptr<VNHGameMatch>& from) override {
        ++playerUpdates;
        playersFrom = from;
    }
    void updateWithMatch(VNHGameState&, const std::shared_ptr<VNHGameMatch>&) override { ++matchUpdates; }
    bool didIndicateRematchWantedResultInNextRound(VNHGameState&) override { return rematchStartsNextRound; }
    void transitionToLocalRematch(VNHGameState& game) override {
        game.setRematchID(uint16_t(game.rematchID() + 1));
        game.basicSetupWithSeed(game.mersenneSeed() + 1);
        game.setupForStartOfRound();
    }
    int push = PushStateNone;
    VNHMatchDifference difference;
    bool rematchStartsNextRound = false;
    int differenceCalls = 0, playerUpdates = 0, matchUpdates = 0;
    std::shared_ptr<VNHGameMatch> playersFrom;
};

class VNHGameFlowControllerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        flow = std::make_shared<FakeFlowServices>();
        services.install(std::shared_ptr<VNHGameFlowServices>(flow));
        services.install(std::shared_ptr<VNHGameStateHandOffs>(handOffs));
    }

    // A local game: seat 0 the device's user, seat 1 a computer persona.
    std::shared_ptr<VNHGameFlowController> localGame(uint32_t seed, std::shared_ptr<VNHGameFlowControllerParticipant> participant) {
        auto game = modeltest::dealtGame(seed);
        game->gamePlayers()[0]->setPlayer(std::make_shared<TestPlayerRecord>("ME:1", "Me", true));
        game->gamePlayers()[1]->setPlayer(std::make_shared<TestPlayerRecord>("AI:1", "Korvel", false, computer));
        auto controller = std::make_shared<VNHGameFlowController>();
        controller->setGameState(game);
        controller->setLocalParticipant(participant);
        return controller;
    }

    // An online game whose match has the game's UUID; seat 0 is the local user.
    std::shared_ptr<VNHGameFlowController> onlineGame(uint32_t seed, std::shared_ptr<VNHGameFlowControllerParticipant> participant) {
        auto controller = localGame(seed, participant);
        auto& game = *controller->gameState();
        game.gamePlayers()[1]->setPlayer(std::make_shared<TestPlayerRecord>("G:9", "Anna"));
        game.setGameType(GameTypeOnline);
        match = std::make_shared<modeltest::FakeGameMatch>();
        match->uuid = game.UUID();
        game.setMatch(match);
        return controller;
    }

    modeltest::ScopedServices services;
    std::shared_ptr<FakeFlowServices> flow;
    std::shared_ptr<modeltest::RecordingHandOffs> handOffs = std::make_shared<modeltest::RecordingHandOffs>();
    std::shared_ptr<RandomComputer> computer = std::make_shared<RandomComputer>();
    std::shared_ptr<modeltest::FakeGameMatch> match;
};

struct Event {
    std::string name;
    std::vector<std::string> keys;
    const VNHCard* played = nullptr;
    const VNHCard* drawn = nullptr;
};

TEST_F(VNHGameFlowControllerTest, AWholeGameRunsToItsEndWithTheGameEventsInOrder) {
    for (uint32_t seed : {0U, 87487277U, 4242U}) {
        SCOPED_TRACE(seed);
        auto participant = std::make_shared<RecordingParticipant>(true, seed);
        computer = std::make_shared<RandomComputer>(seed + 1);
        auto controller = localGame(seed, participant);
        std::vector<Event> events;
        const void* observer = &events;
        platform::NotificationCenter::defaultCenter().addObserver(observer, "", controller.get(), [&](const platform::Notification& n) {
            Event e{n.name, {}};
            if (const auto* info = n.userInfo.asDictionary()) {
                for (const auto& [key, value] : *info) e.keys.push_back(key);
                EXPECT_EQ(n.userInfo[VNHEventUserInfoGameStateKey].objectAs<VNHGameState>(),
                          n.userInfo.contains(VNHEventUserInfoGameStateKey) ? controller->gameState() : nullptr);
                e.played = n.userInfo[VNHEventUserInfoPlayedCardKey].pointerAs<VNHCard>();
                e.drawn = n.userInfo[VNHEventUserInfoDrawnCardKey].pointerAs<VNHCard>();
            }
            events.push_back(e);
        });

        platform::LogCapture log;
        controller->continueGame();
        loop().drain();
        platform::NotificationCenter::defaultCenter().removeObserver(observer);

        const VNHGameState& game = *controller->gameState();
        EXPECT_TRUE(game.roundFinished());
        EXPECT_EQ(participant->count("started"), 1u);
        EXPECT_EQ(participant->count("ended"), 1u);
        EXPECT_EQ(participant->calls.front(), "started");
        EXPECT_EQ(participant->calls.back(), "ended");
        EXPECT_EQ(participant->count("applied"), game.playLog().size());
        size_t localMoves = 0;
        for (const auto& move : game.playLog()) localMoves += move.gamePlayer()->isLocal() ? 1 : 0;
        EXPECT_EQ(participant->count("waiting"), localMoves);
        EXPECT_EQ(size_t(computer->asked), game.playLog().size() - localMoves);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        // The device stores after every move and records the result once, at the end.
        EXPECT_EQ(handOffs->count("store"), game.playLog().size());
        ASSERT_EQ(handOffs->count("result"), 1u);
        handOffs->calls.clear();

        // Events: started; per local turn must-play, must-draw, ended-turn; game ended.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().name, VNHEventGameStarted);
        EXPECT_TRUE(events.front().keys.empty());
        EXPECT_EQ(events.back().name, VNHEventGameEnded);
        EXPECT_TRUE(events.back().keys.empty());
        ASSERT_EQ(events.size(), 2 + 3 * localMoves);
        size_t turn = 0;
        for (const auto& move : game.playLog()) {
            if (!move.gamePlayer()->isLocal()) continue;
            const Event& mustPlay = events[1 + 3 * turn];
            const Event& mustDraw = events[2 + 3 * turn];
            const Event& ended = events[3 + 3 * turn];
            EXPECT_EQ(mustPlay.name, VNHEventPlayerMustPlay);
            EXPECT_EQ(mustPlay.keys, std::vector<std::string>{"gameState"});
            EXPECT_EQ(mustDraw.name, move.isPlayMove() ? VNHEventPlayerMustDrawAfterPlay : VNHEventPlayerMustDrawAfterDiscard);
            EXPECT_EQ(mustDraw.keys, (std::vector<std::string>{"gameState", "playedCard"}));
            EXPECT_EQ(mustDraw.played, move.handcard());
            EXPECT_EQ(ended.name, VNHEventPlayerEndedTurn);
            EXPECT_EQ(ended.keys, (std::vector<std::string>{"drawnCard", "gameState"}));
            EXPECT_EQ(ended.drawn, move.cardDrawn());
            ++turn;
        }
        // Nothing more happens: the end is reported once.
        controller.reset();
        loop().drain();
        EXPECT_EQ(participant->count("ended"), 1u);
    }
}

// Every game event under its own name, with the flow controller as object and
// only the user-info keys it carries, whatever cards the poster hands in.
TEST_F(VNHGameFlowControllerTest, EachGameEventCarriesItsOwnUserInfoKeys) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> keys;  // in the dictionary's order
    };
    const Case cases[] = {
        {VNHEventGameStarted, "VNHEventGameStarted", {}},
        {VNHEventPlayerMustPlay, "VNHEventPlayerMustPlay", {"gameState"}},
        {VNHEventPlayerSelectedCard, "VNHEventPlayerSelectedCard", {}},
        {VNHEventPlayerStartedDraggingCard, "VNHEventPlayerStartedDraggingCard", {}},
        {VNHEventPlayerTriedToPlayCard, "VNHEventPlayerTriedToPlayCard", {"gameState", "playedCard"}},
        {VNHEventPlayerMustDrawAfterPlay, "VNHEventPlayerMustDrawAfterPlay", {"gameState", "playedCard"}},
        {VNHEventPlayerMustDrawAfterDiscard, "VNHEventPlayerMustDrawAfterDiscard", {"gameState", "playedCard"}},
        {VNHEventPlayerEndedTurn, "VNHEventPlayerEndedTurn", {"drawnCard", "gameState"}},
        {VNHEventGameEnded, "VNHEventGameEnded", {}},
        {VNHGameFlowControllerPlayerCanceledCardNotification, "VNHGameFlowControllerPlayerCanceledCardNotification", {}},
    };
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(0, participant);
    const VNHCard* played = modeltest::card("y5");
    const VNHCard* drawn = modeltest::card("b3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.name, c.text);
        std::vector<platform::Notification> seen;
        const void* observer = &seen;
        platform::NotificationCenter::defaultCenter().addObserver(
            observer, c.text, nullptr, [&seen](const platform::Notification& n) { seen.push_back(n); });
        controller->postGameEvent(c.name, played, drawn);
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].object, controller.get());
        std::vector<std::string> keys;
        if (const auto* info = seen[0].userInfo.asDictionary()) {
            for (const auto& [key, value] : *info) keys.push_back(key);
        }
        EXPECT_EQ(keys, c.keys);
        const platform::Value& info = seen[0].userInfo;
        auto carries = [&c](const char* key) { return std::count(c.keys.begin(), c.keys.end(), key) == 1; };
        EXPECT_EQ(info[VNHEventUserInfoGameStateKey].objectAs<VNHGameState>(),
                  carries(VNHEventUserInfoGameStateKey) ? controller->gameState() : nullptr);
        EXPECT_EQ(info[VNHEventUserInfoPlayedCardKey].pointerAs<VNHCard>(), carries(VNHEventUserInfoPlayedCardKey) ? played : nullptr);
        EXPECT_EQ(info[VNHEventUserInfoDrawnCardKey].pointerAs<VNHCard>(), carries(VNHEventUserInfoDrawnCardKey) ? drawn : nullptr);
    }
    // An event that knows no drawn card carries no key for it.
    std::vector<std::string> keys;
    platform::NotificationCenter::defaultCenter().addObserver(&keys, VNHEventPlayerEndedTurn, nullptr, [&keys](const platform::Notification& n) {
        if (const auto* info = n.userInfo.asDictionary()) {
            for (const auto& [key, value] : *info) keys.push_back(key);
        }
    });
    controller->postGameEvent(VNHEventPlayerEndedTurn, played, nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(&keys);
    EXPECT_EQ(keys, std::vector<std::string>{"gameState"});
}

TEST_F(VNHGameFlowControllerTest, FirstStepAnnouncesTheRoundSecondAsksForTheMove) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(0, participant);  // seat 1, the computer, starts
    controller->gameState()->setCurrentPlayer(controller->gameState()->gamePlayers()[0]);
    EXPECT_TRUE(controller->needsStarting());
    controller->continueGame();
    EXPECT_EQ(participant->calls, std::vector<std::string>{"started"});
    EXPECT_FALSE(controller->needsStarting());
    controller->continueGame();
    EXPECT_EQ(participant->calls, (std::vector<std::string>{"started", "waiting"}));
    EXPECT_EQ(computer->asked, 0);
}

TEST_F(VNHGameFlowControllerTest, TheComputerSeatIsAskedAndTheParticipantHearsNothing) {
    auto participant = std::make_shared<RecordingParticipant>();
    computer->moves = false;
    auto controller = localGame(0, participant);  // seat 1 starts
    controller->continueGame();
    participant->calls.clear();
    controller->continueGame();
    EXPECT_TRUE(participant->calls.empty());
    EXPECT_EQ(computer->asked, 1);

    // A seat that is neither local nor a computer: nobody is asked.
    controller->gameState()->gamePlayers()[1]->setPlayer(nullptr);
    controller->continueGame();
    EXPECT_TRUE(participant->calls.empty());
    EXPECT_EQ(computer->asked, 1);
}

TEST_F(VNHGameFlowControllerTest, AClosedGameReportsTheEndToItsOwnUser) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(3, participant);
    controller->gameState()->setRematchState(RematchStateClosed);
    controller->continueGame();  // a closed game announces no round
    EXPECT_EQ(participant->calls, std::vector<std::string>{"ended"});

    participant->calls.clear();
    controller->gameState()->gamePlayers()[0]->setPlayer(std::make_shared<TestPlayerRecord>("G:1", "Someone"));
    controller->continueGame();
    EXPECT_TRUE(participant->calls.empty());
}

TEST_F(VNHGameFlowControllerTest, ARefusedMoveIsLoggedAndNotReported) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(0, participant);
    auto& game = *controller->gameState();
    VNHGameMove move = *game.proposedMoveForDiscardCard(game.currentPlayer()->handCards()[0], game.currentPlayer());
    move.setMoveNumber(5);
    platform::LogCapture log;
    controller->applyGameMove(move);
    EXPECT_TRUE(participant->calls.empty());
    EXPECT_TRUE(game.playLog().empty());
    EXPECT_TRUE(log.contains("-[VNHGameFlowController applyGameMove:] applyGameMove:<VNHGameMove"));
    EXPECT_TRUE(log.contains(" with 0 moves and 44 cards to draw"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST_F(VNHGameFlowControllerTest, AMoveThatKnowsTheHiddenCardIsLoggedAndApplied) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(0, participant);  // the computer's seat starts
    auto& game = *controller->gameState();
    VNHGameMove move = *game.proposedMoveForDiscardCard(game.currentPlayer()->handCards()[0], game.currentPlayer());
    move.setCardDrawn(game.drawPile().back());
    platform::LogCapture log;
    controller->applyGameMove(move);
    EXPECT_TRUE(log.contains("-[VNHGameFlowController applyGameMove:] move had knowledge of card drawn"));
    ASSERT_EQ(participant->applied.size(), 1u);
    EXPECT_EQ(participant->applied[0].updatedPlayerTotalScore(), 0);
    EXPECT_EQ(participant->applied[0].remainingDrawPileCountBeforeMove(), 44);
}

TEST_F(VNHGameFlowControllerTest, OnlineLocalTurnAsksTheParticipantAndStopsPolling) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(87487277, participant);  // seat 0 starts
    controller->continueGame();
    controller->continueGame();
    EXPECT_EQ(participant->calls.back(), "waiting");
    EXPECT_TRUE(controller->stopPolling());
    EXPECT_FALSE(controller->isPolling());
    advance(10);
    EXPECT_EQ(match->loads, 0);

    // While the players decide on a rematch, the local turn also polls.
    controller->gameState()->setRematchState(RematchStateDecision);
    controller->continueGame();
    EXPECT_TRUE(controller->isPolling());
    EXPECT_EQ(match->loads, 1);
}

TEST_F(VNHGameFlowControllerTest, TheOpponentsTurnIsPolledEveryThreeSecondsAndFourAfterAnError) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);  // seat 1, the opponent, starts
    controller->continueGame();
    controller->continueGame();
    EXPECT_TRUE(controller->isPolling());
    EXPECT_EQ(match->loads, 1);  // the first step runs at once
    loop().drain();              // the load completes: nothing new
    EXPECT_EQ(flow->differenceCalls, 1);
    advance(2.9);
    EXPECT_EQ(match->loads, 1);
    advance(0.1);
    EXPECT_EQ(match->loads, 2);

    match->loadResults.push_back(platform::Error("GKErrorDomain", 3));
    advance(3.0);
    EXPECT_EQ(match->loads, 3);  // this one fails
    advance(3.9);
    EXPECT_EQ(match->loads, 3);
    advance(0.1);
    EXPECT_EQ(match->loads, 4);
    EXPECT_EQ(flow->differenceCalls, 3);  // failed loads are not compared

    // Asking again while the loop runs keeps the one loop.
    controller->pollMatch(true);
    advance(3.0);
    EXPECT_EQ(match->loads, 5);

    // Stopping ends the loop at its next step.
    controller->pollMatch(false);
    advance(30);
    EXPECT_EQ(match->loads, 5);
    EXPECT_FALSE(controller->isPolling());
}

TEST_F(VNHGameFlowControllerTest, ARequestToPollKeepsALoopThatWasAskedToStop) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    controller->pollMatch(true);
    loop().drain();
    controller->pollMatch(false);
    controller->pollMatch(true);  // before the loop's next step
    EXPECT_FALSE(controller->stopPolling());
    advance(3.0);
    EXPECT_EQ(match->loads, 2);
    EXPECT_TRUE(controller->isPolling());
}

TEST_F(VNHGameFlowControllerTest, NoPollingWithWorkingPushOrWithoutMatchOrParticipant) {
    flow->push = PushStateWorking;
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    controller->pollMatch(true);
    advance(10);
    EXPECT_EQ(match->loads, 0);
    EXPECT_FALSE(controller->isPolling());

    flow->push = PushStateUnreliable;
    controller->gameState()->setMatch(nullptr);
    controller->pollMatch(true);
    EXPECT_FALSE(controller->isPolling());

    controller->gameState()->setMatch(match);
    controller->pollMatch(true);
    EXPECT_EQ(match->loads, 1);
    participant.reset();  // the screen went away
    advance(10);
    EXPECT_EQ(match->loads, 1);
    EXPECT_FALSE(controller->isPolling());
}

TEST_F(VNHGameFlowControllerTest, AControllerThatGoesAwayLeavesNoPollBehind) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    controller->pollMatch(true);
    controller.reset();
    advance(10);  // the load's completion and any timer find nothing to call
    EXPECT_EQ(match->loads, 1);
}

TEST_F(VNHGameFlowControllerTest, OneNewMoveInTheMatchIsAppliedInTheNextPass) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);  // the opponent is to move
    auto& game = *controller->gameState();
    VNHGameMove move = modeltest::legalMoves(game).at(0);
    flow->difference.difference = 1;
    flow->difference.moves = {move};

    // The news comes twice before the pass (the cache and the turn event of
    // a match new to the cache): the move is applied once, and nothing is
    // refused.
    platform::LogCapture log;
    EXPECT_TRUE(controller->handleTurnsInMatch(match));
    EXPECT_TRUE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(flow->playerUpdates, 2);
    EXPECT_TRUE(game.playLog().empty());  // not yet
    loop().drain();
    ASSERT_EQ(game.playLog().size(), 1u);
    EXPECT_EQ(participant->applied.size(), 1u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(handOffs->count("turn"), 0u);  // the opponent's move is not sent back

    // Data of an earlier game of the chain is ignored.
    game.setRematchID(1);
    EXPECT_FALSE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(flow->differenceCalls, 2);
}

// A pass over the match that brings no move (a player took the open seat)
// still lets the seats follow the players the match names.
TEST_F(VNHGameFlowControllerTest, APassWithoutANewMoveStillSeatsThePlayersTheMatchNames) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    EXPECT_FALSE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(flow->playerUpdates, 1);
    EXPECT_EQ(flow->playersFrom, match);
    EXPECT_TRUE(controller->gameState()->playLog().empty());
}

TEST_F(VNHGameFlowControllerTest, TheRecordedRematchStateIsTakenOver) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    auto& game = *controller->gameState();
    auto recorded = modeltest::dealtGame(0);
    recorded->setRematchState(RematchStateDecision);
    recorded->opponentGamePlayer()->setWantsRematch(true);
    flow->difference.recordedGameState = recorded;

    EXPECT_TRUE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(game.rematchState(), RematchStateDecision);
    EXPECT_TRUE(game.opponentGamePlayer()->wantsRematch());

    // A closed record is not taken over; nothing new then.
    recorded->setRematchState(RematchStateClosed);
    game.setRematchState(RematchStateRunning);
    EXPECT_FALSE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(game.rematchState(), RematchStateRunning);

    // A record behind the game from another game of the chain starts a new round.
    recorded->setRematchState(RematchStateRunning);
    recorded->setRematchID(2);
    flow->difference.difference = -3;
    EXPECT_TRUE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(flow->matchUpdates, 1);
    EXPECT_EQ(participant->calls.back(), "started");
}

// The opponent left while the table polled his turn: the game is left and
// closed here. The match's record still says the game runs (the one who left
// never wrote otherwise); it does not open the game again, and the match, quit
// and removed, is not asked for any more.
TEST_F(VNHGameFlowControllerTest, AGameLeftHereStaysClosedAndItsMatchIsNoLongerPolled) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);  // the opponent is to move
    auto& game = *controller->gameState();
    auto recorded = modeltest::dealtGame(0);
    recorded->setRematchState(RematchStateRunning);
    flow->difference.recordedGameState = recorded;
    controller->pollMatch(true);
    ASSERT_TRUE(controller->isPolling());
    loop().drain();
    ASSERT_EQ(match->loads, 1);

    controller->leaveGame();
    EXPECT_EQ(match->quits, 1);
    ASSERT_EQ(game.rematchState(), RematchStateClosed);
    EXPECT_FALSE(controller->handleTurnsInMatch(match));
    EXPECT_EQ(game.rematchState(), RematchStateClosed) << "the match's old record opened the left game again";
    advance(30);
    EXPECT_EQ(match->loads, 1) << "the removed match is still asked for";
    EXPECT_FALSE(controller->isPolling());
}

// Reconciliation outside the loop may make the loop's game another one: the
// next game of the series started on this device, or the match's game
// replacing this device's copy. The next pass over the match tells the
// participant, once; a game that stayed what it was tells nothing.
TEST_F(VNHGameFlowControllerTest, AGameMadeAnotherOneOutsideTheLoopStartsANewRoundOnce) {
    struct Case {
        const char* name;
        uint16_t matchRematchID;
        std::function<void(VNHGameState&)> change;
    } cases[] = {
        {"the next game of the series", 1,
         [](VNHGameState& g) {
             g.setRematchID(1);
             g.basicSetupWithSeed(77);
             g.setupForStartOfRound();
         }},
        {"another deal", 0,
         [](VNHGameState& g) {
             g.basicSetupWithSeed(77);
             g.setupForStartOfRound();
         }},
        {"the same deal, replaced", 0, [](VNHGameState& g) { g.noteReplaced(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto participant = std::make_shared<RecordingParticipant>();
        auto controller = onlineGame(3, participant);
        auto record = modeltest::dealtGame(77);
        record->setRematchID(c.matchRematchID);
        match->data = *record->binaryRepresentation();
        flow->difference = {};
        controller->continueGame();
        ASSERT_EQ(participant->calls, std::vector<std::string>{"started"});
        participant->calls.clear();
        EXPECT_FALSE(controller->handleTurnsInMatch(match));
        EXPECT_TRUE(participant->calls.empty());

        c.change(*controller->gameState());
        EXPECT_TRUE(controller->handleTurnsInMatch(match));
        EXPECT_EQ(participant->calls, std::vector<std::string>{"started"});
        EXPECT_FALSE(controller->handleTurnsInMatch(match));
        EXPECT_EQ(participant->calls.size(), 1u);
    }
}

TEST_F(VNHGameFlowControllerTest, TurnEventsForThisGameReportAnOpponentWhoQuit) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(0, participant);
    auto post = [](const std::shared_ptr<modeltest::FakeGameMatch>& m) {
        platform::NotificationCenter::defaultCenter().post(
            VNHGKHandleTurnEventForMatchNotification, m.get(),
            platform::Value(platform::Dictionary{{VNHGameMatchUserInfoKey, platform::Value::object(std::shared_ptr<VNHGameMatch>(m))}}));
    };
    auto other = std::make_shared<modeltest::FakeGameMatch>();
    other->uuid = "11111111-2222-3333-4444-555555555555";
    other->opponentQuit = true;
    post(other);
    EXPECT_TRUE(participant->calls.empty());
    EXPECT_EQ(flow->differenceCalls, 0);

    post(match);  // nothing new, nobody quit
    EXPECT_TRUE(participant->calls.empty());
    match->opponentQuit = true;
    post(match);
    EXPECT_EQ(participant->calls, std::vector<std::string>{"opponentLeft"});
}

// At the game's end, with the rematch question open on this side, the
// opponent's no reaches the open game by the match: he quit it (out of turn:
// his record still says "deciding"), or quit in turn with a record that says
// he left. Either takes the question away once: the game's rematch state is
// "opponent left" and the participant is told; the match is not quit from
// here (the player's OK closes the game). His yes tells nothing of the kind.
TEST_F(VNHGameFlowControllerTest, AtTheGamesEndTheOpponentsNoTakesTheRematchQuestionAwayOnce) {
    struct Case {
        const char* name;
        bool quit;
        uint8_t recordedState;
        bool wantsRematch;
        bool told;
    } cases[] = {
        {"quit out of turn", true, RematchStateDecision, false, true},
        {"quit in turn, his record says he left", true, RematchStateOpponentLeft, false, true},
        {"his record says he left", false, RematchStateOpponentLeft, false, true},
        {"he wants a rematch", false, RematchStateDecision, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto participant = std::make_shared<RecordingParticipant>();
        auto controller = onlineGame(0, participant);
        auto& game = *controller->gameState();
        game.drawPile().clear();
        game.setRematchState(RematchStateDecision);
        auto recorded = modeltest::dealtGame(0);
        recorded->drawPile().clear();
        recorded->setRematchState(c.recordedState);
        recorded->opponentGamePlayer()->setWantsRematch(c.wantsRematch);
        flow->difference = {};
        flow->difference.recordedGameState = recorded;
        match->opponentQuit = c.quit;
        match->quits = 0;

        for (int i = 0; i < 2; ++i) controller->handlePossibleTurnForMatch(match);
        EXPECT_EQ(participant->calls, c.told ? std::vector<std::string>{"opponentLeft"} : std::vector<std::string>{});
        EXPECT_EQ(game.rematchState(), c.told ? RematchStateOpponentLeft : RematchStateDecision);
        EXPECT_EQ(match->quits, 0);
    }
}

// A match whose identifier, asked for by the turn-event handler on the posting
// thread, is answered only when the test lets it: the handler is held mid-way.
class HeldMatch : public modeltest::FakeGameMatch {
public:
    std::string matchUUID() const override {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return uuid;
    }
    void waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool entered = false;
    bool released = false;
};

// The screen may let go of its controller while Game Kit's turn event is being
// delivered elsewhere: the controller must outlive the handler that runs in it.
TEST_F(VNHGameFlowControllerTest, AControllerLetGoDuringATurnEventOutlivesTheHandler) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(5, participant);
    std::weak_ptr<VNHGameFlowController> weak = controller;
    auto held = std::make_shared<HeldMatch>();
    held->uuid = "11111111-2222-3333-4444-555555555555";  // another game's
    std::thread poster([held] {
        platform::NotificationCenter::defaultCenter().post(
            VNHGKHandleTurnEventForMatchNotification, held.get(),
            platform::Value(platform::Dictionary{{VNHGameMatchUserInfoKey, platform::Value::object(std::shared_ptr<VNHGameMatch>(held))}}));
    });
    held->waitUntilEntered();
    controller.reset();
    const bool destroyedUnderTheHandler = weak.expired();
    held->release();
    poster.join();
    EXPECT_FALSE(destroyedUnderTheHandler);
    EXPECT_TRUE(weak.expired());  // gone once the handler returned
    EXPECT_TRUE(participant->calls.empty());
}

TEST_F(VNHGameFlowControllerTest, OnlineStepsReportALeftOpponentAndOddParticipants) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = onlineGame(87487277, participant);  // seat 0, the local user, starts
    controller->continueGame();
    participant->calls.clear();
    match->state = MatchStateOnePlayerLeft;
    controller->continueGame();
    EXPECT_EQ(participant->calls, std::vector<std::string>{"opponentLeft"});

    match->state = MatchStateRunning;
    match->localIsCurrent = true;
    match->currentID = "G:somebody-else";
    platform::LogCapture log;
    controller->continueGame();
    EXPECT_TRUE(log.contains("-[VNHGameFlowController continue:] the match has it G:somebody-else's turn, but this "
                             "device's seat is "));
    EXPECT_EQ(participant->calls.back(), "waiting");

    // The game has it the opponent's turn while the match has it still this
    // player's: his move (here the deal) is on its way, nothing is amiss.
    auto waiting = onlineGame(0, participant);  // seat 1, the opponent, starts
    waiting->continueGame();
    match->localIsCurrent = true;
    match->currentID = waiting->gameState()->myGamePlayer()->playerID();
    log.clear();
    waiting->continueGame();
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(VNHGameFlowControllerTest, RematchAndLeaving) {
    auto participant = std::make_shared<RecordingParticipant>();
    auto controller = localGame(1, participant);
    EXPECT_FALSE(controller->indicateRematchWanted());
    flow->rematchStartsNextRound = true;
    EXPECT_TRUE(controller->indicateRematchWanted());
    EXPECT_TRUE(participant->calls.empty());  // in a later main-queue step
    loop().drain();
    EXPECT_EQ(participant->calls, std::vector<std::string>{"started"});

    participant->calls.clear();
    controller->continueGame();  // the round was announced: now the move
    controller->transitionToLocalRematch();
    EXPECT_EQ(controller->gameState()->rematchID(), 1);
    EXPECT_EQ(participant->calls.back(), "started");

    auto online = onlineGame(2, participant);
    online->leaveGame();
    EXPECT_EQ(match->quits, 1);
    EXPECT_EQ(online->gameState()->rematchState(), RematchStateClosed);
}

}  // namespace
