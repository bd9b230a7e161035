/*
 * Checks how a game state is written into its stored game, read back and removed, and how its
 * result, statistics and achievements are recorded. The fixture deals a game from a fixed number
 * and can link it to a stored game, which has to happen before a store has any effect. Moves are
 * then applied either silently or through the hand-offs that store and record by themselves. The
 * outcome is read from the object context, or from the counters, dates and cached matches of
 * gameCenter, which a test sets up before the call it examines.
 */
#include <gtest/gtest.h>

#include "GameStoreTestSupport.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "ai/VNHHeadlessGameController.h"
#include "platform/base/Random.h"
#include "model/VNHGameFlowControllerParticipant.h"
#include "platform/base/Log.h"
#include "players/VNHGameResult.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"

using storetest::StoreTest;

namespace {

using IdleBehaviour = modeltest::NoMoves;

// Counts the reconciliations the stored-game initialiser asks for.
class CountingFlowServices : public VNHGameFlowServices {
public:
    // Keeps the match itself, so a test can compare which one was passed as well as how often.
    void updateWithMatch(VNHGameState&, const std::shared_ptr<VNHGameMatch>& match) override { matches.push_back(match); }
    std::vector<std::shared_ptr<VNHGameMatch>> matches;
};

// Supplies three opponents-to-be: me is the device's user, persona carries a behaviour and an AI:
// identifier, person has neither. The tests pick persona for local games and person for online
// ones.
class GameStateStore : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        me = std::make_shared<modeltest::TestPlayerRecord>("ME:1", "Me", true);
        persona = std::make_shared<modeltest::TestPlayerRecord>("AI:M2", "Halvik", false, std::make_shared<IdleBehaviour>());
        person = std::make_shared<modeltest::TestPlayerRecord>("G:77", "Anna");
    }

    // The tutorial deal (seat 0 starts), seat 0 the device's user.
    std::shared_ptr<VNHGameState> game(const std::shared_ptr<VNHPlayerRecord>& opponent, uint8_t gameType = GameTypeLocal) {
        // The fixed number makes the deal repeatable, and tests lean on it: the by-score row of
        // the quit table expects the first legal move to leave its player behind.
        auto state = modeltest::dealtGame(87487277);
        state->setGameType(gameType);
        state->gamePlayers()[0]->setPlayer(me);
        state->gamePlayers()[1]->setPlayer(opponent);
        return state;
    }
    // The stored game is inserted but not yet saved, so isInserted() turning false later is the
    // sign that a store really saved it.
    std::shared_ptr<VNHPersistentGame> link(const std::shared_ptr<VNHGameState>& state) {
        state->setPersistentGame(manager()->insertedPersistentGame());
        return state->persistentGame();
    }
    // Takes the first legal move, which keeps the game repeatable. With internalOnly true the move
    // changes just the state in memory; with false it also runs the hand-offs that store the game.
    static void playOneMove(VNHGameState& state, bool internalOnly = true) {
        auto legal = modeltest::legalMoves(state);
        ASSERT_FALSE(legal.empty());
        ASSERT_TRUE(state.applyGameMove(legal[0], internalOnly));
    }
    // Passes false, so the last move also records the result. A test that records again after this
    // is checking a second recording, not the first.
    static void playToEnd(VNHGameState& state) {
        while (!state.roundFinished()) playOneMove(state, false);
    }
    // Counts without a filter, so the rows of all games in the store add up.
    size_t count(const char* entity) {
        return manager()->managedObjectContext()->executeFetchRequest(platform::FetchRequest(entity))->size();
    }

    std::shared_ptr<modeltest::TestPlayerRecord> me, persona, person;
};

// --- Storing ---

TEST_F(GameStateStore, FirstStoreNamesTheGameAndLaterStoresKeepItsBirth) {
    auto state = game(persona);
    auto stored = link(state);
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_FALSE(stored->isInserted());  // saved
    EXPECT_EQ(stored->uniqueIdentifier(), state->UUID());
    EXPECT_EQ(stored->myPlayerID(), "ME:1");
    EXPECT_EQ(stored->opponentPlayerID(), "AI:M2");
    // The deal leaves 44 cards; the single move further down takes one more and brings the count
    // to 43.
    EXPECT_EQ(stored->remainingCards(), 44);
    // The exact comparison needs a clock that stands still between the store and this line;
    // advance() moves it on.
    EXPECT_EQ(stored->createdAt(), platform::currentDate());
    EXPECT_EQ(stored->lastMoveDate(), platform::currentDate());
    const auto born = platform::currentDate();

    // Without this step the birth and the last move would share one date, and a store that
    // overwrote createdAt would go unnoticed.
    advance(30);
    playOneMove(*state);
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->createdAt(), born);
    EXPECT_EQ(stored->lastMoveDate(), platform::currentDate());  // a local game: the time of the store
    EXPECT_EQ(stored->remainingCards(), 43);
    // Decoding shows that the second store replaced the encoded game too, not just the fields
    // beside it.
    auto decoded = VNHGameState_initWithPersistentGame(stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->playLog().size(), 1u);
}

// In a running game a computer opponent always leaves the turn with this player, while online the
// current seat decides. Once the game is being decided, unseen results count as my turn; after
// they are seen, the match decides in state 1 and the answer is no in state 2. A closed game is
// never my turn, even when the match names the local player.
TEST_F(GameStateStore, MyTurnFollowsTheRematchStateSeatsAndMatch) {
    struct Case {
        const char* name;
        bool againstPersona;
        bool opponentToMove;
        uint8_t rematchState;
        bool seenResults;
        int match;  // 0 none, 1 local player current, 2 opponent current
        bool expected;
    } cases[] = {
        {"computer game, computer to move", true, true, 0, false, 0, true},
        {"computer game, me to move", true, false, 0, false, 0, true},
        {"online, opponent to move", false, true, 0, false, 2, false},
        {"online, me to move", false, false, 0, false, 1, true},
        {"deciding, results unseen", false, true, 1, false, 2, true},
        {"deciding, seen, my turn in the match", false, true, 1, true, 1, true},
        {"deciding, seen, their turn in the match", false, true, 1, true, 2, false},
        {"opponent left, seen, no match", false, true, 2, true, 0, false},
        // His leaving handed the turn on: nothing waits for this player.
        {"opponent left, seen, my turn in the match", false, true, 2, true, 1, false},
        {"opponent left, unseen", false, true, 2, false, 0, true},
        {"closed", true, false, 3, false, 1, false},
    };
    for (const auto& c : cases) {
        auto state = game(c.againstPersona ? std::shared_ptr<VNHPlayerRecord>(persona) : person,
                          c.againstPersona ? GameTypeLocal : GameTypeOnline);
        // Seat 0 starts, so one switch gives the turn to the opponent.
        if (c.opponentToMove) state->switchCurrentPlayer();
        state->setRematchState(c.rematchState);
        state->myGamePlayer()->setHasSeenResults(c.seenResults);
        // Value 0 leaves the state without a match. Value 1 makes the local player current in it
        // and 2 the opponent, independently of the seat to move in the state.
        if (c.match) {
            auto match = std::make_shared<modeltest::FakeGameMatch>();
            match->localIsCurrent = c.match == 1;
            state->setMatch(match);
        }
        // Each row gets a fresh stored game, so a flag left by the row before cannot make this one
        // pass.
        auto stored = link(state);
        VNHGameState_storeIntoPersistentGame(*state);
        EXPECT_EQ(stored->myTurn(), c.expected) << c.name;
    }
}

// The date runs through t0 - 100, t0 - 50, t0 - 50 again, t0 and t0 + 10. It follows the match's
// last turn date, except where that would move it back or a later date to store is waiting.
TEST_F(GameStateStore, OnlineLastMoveDateOnlyMovesForwardAndTakesALeavingDateOnce) {
    auto state = game(person, GameTypeOnline);
    auto match = std::make_shared<modeltest::FakeGameMatch>();
    state->setMatch(match);
    auto stored = link(state);
    const platform::Date t0 = platform::currentDate();

    // The table is keyed by the match's address. The date lies before the current time, so the
    // check below shows that an online game takes the turn date and not the time of the store.
    gameCenter->lastTurnDates[match.get()] = platform::Date{t0.secondsSince1970 - 100};
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->lastMoveDate(), gameCenter->lastTurnDates[match.get()]);

    gameCenter->lastTurnDates[match.get()] = platform::Date{t0.secondsSince1970 - 50};
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->lastMoveDate(), (platform::Date{t0.secondsSince1970 - 50}));

    // An older turn date leaves the later one.
    gameCenter->lastTurnDates[match.get()] = platform::Date{t0.secondsSince1970 - 500};
    // The match now says t0 - 500, which is older than the stored t0 - 50, so the stored date
    // stays.
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->lastMoveDate(), (platform::Date{t0.secondsSince1970 - 50}));

    // The moment of leaving wins once when it is later than the match's turn date.
    state->setDateToStore(t0);
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->lastMoveDate(), t0);
    // The date was used and is cleared, so it cannot override a later turn a second time.
    EXPECT_FALSE(state->dateToStore());

    // Not when the match's date is later.
    state->setDateToStore(platform::Date{t0.secondsSince1970 - 1000});
    // The waiting date is t0 - 1000 and the turn date t0 + 10, so the turn date wins. The waiting
    // date was not used and therefore stays set.
    gameCenter->lastTurnDates[match.get()] = platform::Date{t0.secondsSince1970 + 10};
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_EQ(stored->lastMoveDate(), (platform::Date{t0.secondsSince1970 + 10}));
    EXPECT_TRUE(state->dateToStore());
}

TEST_F(GameStateStore, AGameWithoutALiveStoredGameStoresNothing) {
    auto state = game(persona);
    VNHGameState_storeIntoPersistentGame(*state);  // no stored game: nothing happens
    EXPECT_EQ(count(VNHPersistentGame::kEntityName), 0u);

    auto stored = link(state);
    VNHGameState_storeIntoPersistentGame(*state);
    // The deletion is left unsaved on purpose: the state still points at a stored game that is on
    // its way out.
    manager()->managedObjectContext()->deleteObject(stored);
    playOneMove(*state);
    VNHGameState_storeIntoPersistentGame(*state);
    EXPECT_TRUE(stored->isDeleted());  // not saved: the deletion is still pending
    // The move would have lowered the count to 43; 44 shows that the store did not touch the
    // deleted object.
    EXPECT_EQ(stored->remainingCards(), 44);
}

TEST_F(GameStateStore, MovesAppliedOnTheDeviceAreStoredThroughTheHandOffs) {
    auto state = game(persona);
    auto stored = link(state);
    // No explicit store follows, so the saved object below can come only from the hand-offs.
    playOneMove(*state, false);
    EXPECT_FALSE(stored->isInserted());
    EXPECT_EQ(VNHGameState_initWithPersistentGame(stored)->playLog().size(), 1u);
    // The state now holds two moves while the stored game still decodes to one.
    playOneMove(*state, true);  // replayed moves are not stored
    EXPECT_EQ(VNHGameState_initWithPersistentGame(stored)->playLog().size(), 1u);
}

// Reading back looks for the match under the game's UUID. If it is missing, the game still comes
// back, with a log line and no reconciliation; if it is found, it is attached and passed to the
// flow services once.
TEST_F(GameStateStore, AStoredRunningOnlineGameComesBackUpToDateWithItsMatch) {
    modeltest::ScopedServices services;
    auto flow = std::make_shared<CountingFlowServices>();
    // The conversion to the interface type selects the service to install, while flow keeps the
    // concrete type so that its list can be read.
    services.install(std::shared_ptr<VNHGameFlowServices>(flow));
    auto state = game(person, GameTypeOnline);
    auto stored = link(state);
    VNHGameState_storeIntoPersistentGame(*state);

    // The capture has to exist before the call whose message it is to hold.
    platform::LogCapture capture;
    ASSERT_TRUE(VNHGameState_initWithPersistentGame(stored));
    EXPECT_TRUE(capture.contains("-[VNHGameState initWithPersistentGame:] did not get a match for the current game: " +
                                 state->UUID()));
    EXPECT_TRUE(flow->matches.empty());

    auto match = std::make_shared<modeltest::FakeGameMatch>();
    gameCenter->cachedMatches[state->UUID()] = match;
    auto decoded = VNHGameState_initWithPersistentGame(stored);
    ASSERT_EQ(flow->matches.size(), 1u);
    EXPECT_EQ(flow->matches[0], match);
    EXPECT_EQ(decoded->match(), match);
    // The decoded state is linked to the same stored object, so a later store updates it instead
    // of creating another.
    EXPECT_EQ(decoded->persistentGame(), stored);

    // A closed game is not reconciled any more.
    state->setRematchState(RematchStateClosed);
    VNHGameState_storeIntoPersistentGame(*state);
    VNHGameState_initWithPersistentGame(stored);
    // The match is still cached, so the count staying at 1 comes from the closed state and not
    // from a failed lookup.
    EXPECT_EQ(flow->matches.size(), 1u);
    // A null stored game gives a null state.
    EXPECT_FALSE(VNHGameState_initWithPersistentGame(nullptr));
}

TEST_F(GameStateStore, RemovingDeletesTheStoredGameAndClosesAnOnlineGame) {
    auto state = game(person, GameTypeOnline);
    auto stored = link(state);
    VNHGameState_storeIntoPersistentGame(*state);
    state->setMatch(std::make_shared<modeltest::FakeGameMatch>());
    VNHGameState_removeStoredGame(*state);
    // Removal marks the object as deleted but does not save; the row is gone from the count after
    // saveChanges() below.
    EXPECT_TRUE(stored->isDeleted());
    EXPECT_FALSE(state->persistentGame());
    EXPECT_EQ(state->rematchState(), RematchStateClosed);
    manager()->saveChanges();
    EXPECT_EQ(count(VNHPersistentGame::kEntityName), 0u);
    VNHGameState_removeStoredGame(*state);  // without a stored game nothing happens
}

// --- Recording the result ---

TEST_F(GameStateStore, AFinishedGameRecordsExactlyOneResultEvenWhenRecordedTwice) {
    auto state = game(persona);
    auto stored = link(state);
    playToEnd(*state);  // the last move records through the hand-offs
    EXPECT_EQ(count(VNHGameResult::kEntityName), 1u);
    VNHGameState_recordGameResult(*state);
    // Deliberately contradicts the first recording: if it got through, the type below would read
    // opponent left instead of played out.
    VNHGameState_recordGameResultWithQuitOutcome(*state, QuitOutcomeLocalWin, GameResultTypeOpponentLeft);
    EXPECT_EQ(count(VNHGameResult::kEntityName), 1u);
    EXPECT_EQ(gameCenter->achievementRuns, 1);

    auto result = VNHGameState_gameResult(*state);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->gameUniqueIdentifier(), state->UUID());
    EXPECT_EQ(result->localPlayerID(), "ME:1");
    EXPECT_EQ(result->opponentPlayerID(), "AI:M2");
    EXPECT_EQ(result->localScore(), state->myGamePlayer()->currentScore());
    EXPECT_EQ(result->opponentScore(), state->opponentGamePlayer()->currentScore());
    EXPECT_EQ(result->gameResultType(), GameResultTypePlayedOut);
    EXPECT_FALSE(result->isInserted());  // saved
    // The finished game itself was stored as well, not just its result.
    EXPECT_EQ(stored->remainingCards(), 0);
}

TEST_F(GameStateStore, ADuplicateLeftBehindStopsEveryFurtherRecording) {
    auto state = game(persona);
    // The two rows are inserted by hand, since recording would stop after the first.
    for (int i = 0; i < 2; ++i) {
        auto old = manager()->managedObjectContext()->insert<VNHGameResult>(VNHGameResult::kEntityName);
        old->setGameUniqueIdentifier(state->UUID());
    }
    manager()->saveChanges();
    // Null here means that no single result was found, not that none exists. The recording check
    // has to tell these apart, or it would add a third row.
    EXPECT_FALSE(VNHGameState_gameResult(*state));  // the display lookup sees none
    VNHGameState_recordGameResult(*state);
    EXPECT_EQ(count(VNHGameResult::kEntityName), 2u);
}

// By score the outcome comes from the points and achievements run; the other four values fix the
// outcome without looking at the score and run none.
TEST_F(GameStateStore, QuitOutcomesDecideTheOutcomeAndOnlyAScoreRunsTheAchievements) {
    struct Case {
        VNHQuitOutcome quit;
        int16_t expected;
        int achievementRuns;
    } cases[] = {
        {QuitOutcomeByScore, GameOutcomeLoss, 1},  // after b2 the local player is behind
        {QuitOutcomeLocalLose, GameOutcomeLoss, 0},
        {QuitOutcomeNeutral, GameOutcomeNone, 0},
        {QuitOutcomeLocalWin, GameOutcomeWin, 0},
        {QuitOutcomeNone, GameOutcomeNone, 0},  // the new record's own value
    };
    for (const auto& c : cases) {
        // The counter lives as long as the test, so without the reset the first row's run would be
        // counted again in the rows after it.
        gameCenter->achievementRuns = 0;
        auto state = game(persona);
        playOneMove(*state);
        // No stored game is linked here; a result is recorded without one.
        VNHGameState_recordGameResultWithQuitOutcome(*state, c.quit, GameResultTypeLocalPlayerLeft);
        auto result = VNHGameState_gameResult(*state);
        ASSERT_TRUE(result) << c.quit;
        EXPECT_EQ(result->outcome(), c.expected) << c.quit;
        EXPECT_EQ(result->gameResultType(), GameResultTypeLocalPlayerLeft) << c.quit;
        EXPECT_EQ(gameCenter->achievementRuns, c.achievementRuns) << c.quit;
        const auto diff = result->resultDiffDictionary();
        ASSERT_TRUE(diff) << c.quit;
        // Skill and level before and after are present for each quit outcome, even a neutral one,
        // so a reader of the dictionary need not check for them.
        for (const char* key : {VNHGameResultDiffMySkillBefore, VNHGameResultDiffMySkillAfter,
                                VNHGameResultDiffOpponentSkillBefore, VNHGameResultDiffOpponentSkillAfter,
                                VNHGameResultDiffMyLevelBefore, VNHGameResultDiffMyLevelAfter})
            EXPECT_TRUE(diff->contains(key)) << c.quit << " " << key;
        // The key is left out when nothing was achieved, also in the row that did run the
        // achievements.
        EXPECT_FALSE(diff->contains(VNHGameResultDiffAchieved)) << c.quit;
    }
}

TEST_F(GameStateStore, ALocalLossStaysALossWhateverTheScores) {
    auto state = game(persona);
    // Hands the first move to the opponent, so that the points lost are his and the local player
    // leads.
    state->switchCurrentPlayer();
    playOneMove(*state);  // the opponent lays a card and falls behind
    // Secures the premise: with the local player behind, a loss by score would pass this test as
    // well.
    ASSERT_GT(state->myGamePlayer()->currentScore(), state->opponentGamePlayer()->currentScore());
    VNHGameState_recordGameResultWithQuitOutcome(*state, QuitOutcomeLocalLose, GameResultTypeLocalPlayerLeft);
    EXPECT_EQ(VNHGameState_gameResult(*state)->outcome(), GameOutcomeLoss);
}

TEST_F(GameStateStore, NewAchievementsAreListedInTheResult) {
    // Has to be set before the recording, which asks for the new achievements and writes them into
    // the result.
    gameCenter->achievements = std::vector<std::string>{"VNHFirstWin", "VNHTenPoints"};
    auto state = game(persona);
    // No move was played: recording does not require a finished round.
    VNHGameState_recordGameResult(*state);
    const auto diff = VNHGameState_gameResult(*state)->resultDiffDictionary();
    ASSERT_TRUE(diff);
    EXPECT_EQ((*diff)[VNHGameResultDiffAchieved], platform::Value(platform::Array{"VNHFirstWin", "VNHTenPoints"}));
}

TEST_F(GameStateStore, AFinishedTutorialRecordsANeutralResultAndIsStored) {
    auto state = game(persona);
    // Set before the moves, because the last of them already records the result.
    state->setTutorialType(TutorialTypeRead);
    auto stored = link(state);
    playToEnd(*state);
    auto result = VNHGameState_gameResult(*state);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome(), GameOutcomeNone);
    EXPECT_EQ(result->gameResultType(), GameResultTypePlayedOut);
    EXPECT_EQ(gameCenter->achievementRuns, 0);
    // The test sets no date itself, so finishing the tutorial is what left one waiting.
    EXPECT_TRUE(state->dateToStore());
    EXPECT_EQ(stored->remainingCards(), 0);
}

TEST_F(GameStateStore, AHeadlessGameAgainstAPersonaStoresNothing) {
    auto other = std::make_shared<modeltest::TestPlayerRecord>("AI:1", "Quennel", false, std::make_shared<IdleBehaviour>());
    auto state = modeltest::dealtGame(1234);
    // A dealt game has the device's user at seat 0. Without this the persona there would pass for
    // the local player and the result would count.
    state->gamePlayers()[0]->setIsLocal(false);
    state->gamePlayers()[0]->setPlayer(persona);
    state->gamePlayers()[1]->setPlayer(other);
    playToEnd(*state);
    ASSERT_TRUE(state->roundFinished());
    // Even a direct call records nothing, so the rule sits in the recording and not just in the
    // hand-offs.
    VNHGameState_recordGameResult(*state);
    EXPECT_EQ(count(VNHGameResult::kEntityName), 0u);
    EXPECT_EQ(count(VNHPersistentGame::kEntityName), 0u);
    EXPECT_EQ(gameCenter->achievementRuns, 0);
}

TEST_F(GameStateStore, AHeadlessGameBetweenPersonasPlayedThroughTheTurnLoopStoresNothing) {
    modeltest::ScopedServices services;
    auto directory = std::make_shared<VNHComputerPlayerDirectory>();
    services.install(std::shared_ptr<VNHPlayerDirectory>(directory));
    // Fixes the random numbers, so that the game runs the same way each time.
    platform::srandom(3);
    auto controller = VNHHeadlessGameController::headlessGameControllerForPlayer(directory->recordForName("AI:1"),
                                                                               directory->recordForName("AI:L1"), 3);
    int finished = 0;
    controller->setDidFinishGameCompletionBlock([&finished](VNHHeadlessGameController&) { ++finished; });
    controller->playGame();
    // The turns run on the loop, so the test has to drive it until the block reports the end;
    // after 20 seconds it gives up and the assertion fails.
    ASSERT_TRUE(loop().runUntil([&finished] { return finished > 0; }, 20.0));
    EXPECT_TRUE(controller->gameFlowController()->gameState()->roundFinished());
    EXPECT_EQ(count(VNHGameResult::kEntityName), 0u);
    EXPECT_EQ(count(VNHPersistentGame::kEntityName), 0u);
    EXPECT_EQ(gameCenter->achievementRuns, 0);
}

// --- With the store's own player records ---

TEST_F(GameStateStore, StatisticsAndLeaderboardsCountAFinishedGameOnce) {
    auto players = VNHPlayerManager::playerManager();
    auto mine = players->myPlayer();
    auto halvik = players->playerForPlayerID("AI:M2");
    ASSERT_TRUE(mine && halvik);
    // Read before the game, because recording changes the skill on this same record.
    const double skillBefore = mine->currentSkillRounded();
    auto state = modeltest::dealtGame(99);
    state->myGamePlayer()->setPlayer(mine);
    state->opponentGamePlayer()->setPlayer(halvik);
    link(state);
    playToEnd(*state);
    VNHGameState_recordGameResult(*state);
    VNHGameState_recordGameResult(*state);

    EXPECT_EQ(count(VNHGameResult::kEntityName), 1u);
    EXPECT_EQ(mine->ensuredPlayerStatsRecord()->totalGames(), 1u);
    EXPECT_EQ(halvik->ensuredPlayerStatsRecord()->totalGames(), 1u);
    EXPECT_EQ(mine->pairingStatsRecordAgainstPlayerID("AI:M2")->totalGames(), 1u);
    EXPECT_EQ(gameCenter->reportedBoards.size(), 5u);  // the local player's five boards, once

    auto result = VNHGameState_gameResult(*state);
    ASSERT_TRUE(result);
    EXPECT_NE(result->outcome(), GameOutcomeNone);
    const auto diff = result->resultDiffDictionary();
    ASSERT_TRUE(diff);
    EXPECT_DOUBLE_EQ((*diff)[VNHGameResultDiffMySkillBefore].doubleValue(), skillBefore);
    EXPECT_DOUBLE_EQ((*diff)[VNHGameResultDiffMySkillAfter].doubleValue(), mine->currentSkillRounded());
    // The persona's skill moved with the game (from its default of 0.57).
    EXPECT_DOUBLE_EQ((*diff)[VNHGameResultDiffOpponentSkillBefore].doubleValue(), 0.57);
    EXPECT_DOUBLE_EQ((*diff)[VNHGameResultDiffOpponentSkillAfter].doubleValue(), halvik->currentSkillRounded());
    EXPECT_NE(halvik->currentSkillRounded(), 0.57);
    // Comparing with the level after the game works because this one game does not change it.
    EXPECT_EQ((*diff)[VNHGameResultDiffMyLevelBefore].integerValue(), mine->currentLevel());
    EXPECT_EQ(result->localCurrentLevelBeforeGameEnd(), mine->currentLevel());

    // All of it was saved with the result.
    reopen();
    // Fetches manager and player anew, since mine was read before the store was reopened.
    auto again = VNHPlayerManager::playerManager()->myPlayer();
    EXPECT_EQ(again->ensuredPlayerStatsRecord()->totalGames(), 1u);
}

TEST_F(GameStateStore, AHeadlessGameBetweenStoredPersonasChangesNoStatistics) {
    auto quennel = VNHPlayerManager::playerManager()->playerForPlayerID("AI:1");
    ASSERT_TRUE(quennel && quennel->isAI());
    modeltest::ScopedServices services;
    services.install(std::shared_ptr<VNHPlayerDirectory>(std::make_shared<VNHComputerPlayerDirectory>()));
    platform::srandom(5);
    // The same stored persona takes both seats, so a game that did count would show up in the
    // totals of this one record.
    auto controller = VNHHeadlessGameController::headlessGameControllerForPlayer(quennel, quennel, 5);
    int finished = 0;
    controller->setDidFinishGameCompletionBlock([&finished](VNHHeadlessGameController&) { ++finished; });
    controller->playGame();
    ASSERT_TRUE(loop().runUntil([&finished] { return finished > 0; }, 20.0));
    EXPECT_EQ(count(VNHGameResult::kEntityName), 0u);
    EXPECT_EQ(quennel->ensuredPlayerStatsRecord()->totalGames(), 0u);
    EXPECT_TRUE(gameCenter->reportedBoards.empty());
}

}  // namespace

