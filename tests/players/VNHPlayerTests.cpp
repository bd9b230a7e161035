#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "PlayerTestSupport.h"
#include "model/VNHGameStateSerializationPlayerStats.h"
#include "platform/base/Bundle.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/SqliteDatabase.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameServiceDefinition.h"

using playertest::FakeCachedPlayer;
using playertest::PlayerTest;

namespace {

// Adds game results, a way to begin again within one test, and a sign-in to the shared fixture.
// The helpers look the local player up on each call instead of keeping a pointer, because a
// sign-in or a reopened store changes the answer.
class Player : public PlayerTest {
protected:
    // A stored result of the local player against the opponent.
    std::shared_ptr<VNHGameResult> result(const std::string& opponentID, int16_t outcome, int16_t localScore,
                                          int16_t opponentScore, int16_t type = GameResultTypePlayedOut) {
        auto result = context()->insert<VNHGameResult>(VNHGameResult::kEntityName);
        // The counter gives each result of a test its own identifier, also across freshStore(),
        // which does not set it back.
        result->setGameUniqueIdentifier("uuid-" + std::to_string(++games_));
        result->setLocalPlayerID(players()->myPlayer()->playerID());
        result->setOpponentPlayerID(opponentID);
        result->setLocalScore(localScore);
        result->setOpponentScore(opponentScore);
        result->setGameResultType(type);
        result->setOutcome(outcome);
        return result;
    }
    std::shared_ptr<VNHPlayer> me() { return players()->myPlayer(); }
    // Starts over with an empty store in a new app home.
    void freshStore() {
        // The managers go first, while the home they were working in still exists. The old home is
        // then dropped before the new one is made; assigning the new one directly would build it
        // while the old one was still there. The last call brings the player manager up again in
        // the new home.
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
        home.reset();
        home = std::make_unique<testsupport::TempHome>();
        players();
    }
    std::shared_ptr<VNHPlayer> player(const std::string& id) { return players()->playerForPlayerID(id); }

    // Signs in as G:7 for the first time: both records made, as the sign-in does.
    void signInAsG7() {
        // Two records stand for the one account: "G:7" as others see it and "LG:7" as the local
        // player. Both have to exist before the sign-in switches to them, as later code looks them
        // up by id.
        FakeCachedPlayer anna("G:7", "Anna", "");
        VNHPlayerManager::playerWithDWKGKCachedPlayer(anna);
        VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(anna);
        signIn->signIn("G:7");
    }

    int games_ = 0;
};

// --- A finished game ---

TEST_F(Player, FinishedGameCountsForBothSidesAndThePairing) {
    // The opponent's expected counts are the local player's with win and loss swapped, while the
    // pairing is seen from the local player's side. For a local win the persona's skill falls to
    // 0.57 * 0.93 = 0.5301; a tie adds 0.035 to that and a local loss adds 0.07.
    struct Case {
        int16_t outcome;
        int own[3];       // win, tie, loss
        int opponent[3];  // win, tie, loss
        int pairing[3];
        double mySkill, opponentSkill;
    };
    // The local player starts at skill 0, the persona "AI:M2" at 0.57.
    const Case cases[] = {
        {GameOutcomeWin, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.07, 0.57 * 0.93},
        {GameOutcomeTie, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, 0.035, 0.035 + 0.57 * 0.93},
        {GameOutcomeLoss, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, 0.0, 0.07 + 0.57 * 0.93},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Without a new store the second case would start from the counts and the skill 0.07 that
        // the first one left behind.
        freshStore();

        me()->updateStatsWithGameResult(result("AI:M2", c.outcome, 40, 30));
        auto own = me()->ensuredPlayerStatsRecord();
        auto opp = player("AI:M2")->ensuredPlayerStatsRecord();
        auto pairing = me()->pairingStatsRecordAgainstPlayerID("AI:M2");
        // The outer parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        EXPECT_EQ((std::vector<int>{own->totalWin(), own->totalTie(), own->totalLoss()}),
                  std::vector<int>(c.own, c.own + 3));
        EXPECT_EQ((std::vector<int>{opp->totalWin(), opp->totalTie(), opp->totalLoss()}),
                  std::vector<int>(c.opponent, c.opponent + 3));
        EXPECT_EQ((std::vector<int>{pairing->totalWin(), pairing->totalTie(), pairing->totalLoss()}),
                  std::vector<int>(c.pairing, c.pairing + 3));
        EXPECT_DOUBLE_EQ(own->currentSkill(), c.mySkill);
        EXPECT_DOUBLE_EQ(opp->currentSkill(), c.opponentSkill);
        EXPECT_EQ(own->totalScore(), 40);
        EXPECT_EQ(pairing->totalLocalScore(), 40);
        EXPECT_EQ(pairing->totalOpponentScore(), 30);
        EXPECT_EQ(opp->totalScore(), 0);  // the opponent's points are not his statistics here
        // Half the outcome number is the result that the skill uses: 0 for a loss, 0.5 for a tie
        // and 1 for a win. After a single game the history is just that result's code.
        EXPECT_EQ(own->skillChangeHistory(), VNHPlayerStats::skillResultCodeForResult(c.outcome * 0.5));
        EXPECT_EQ(own->playerStatsStatus(), PlayerStatsStatusKnown);
    }
}

TEST_F(Player, OpponentWithUnknownStatisticsBecomesKnown) {
    players();
    // A player inserted like this has statistics marked unknown at first. Counting one game is
    // enough to mark them known, and the skill then starts from 0: 0 * 0.93 + 0.07.
    insertPlayer("G:5", "Bea");
    me()->updateStatsWithGameResult(result("G:5", GameOutcomeLoss, 10, 50));
    auto opp = player("G:5")->ensuredPlayerStatsRecord();
    EXPECT_EQ(opp->playerStatsStatus(), PlayerStatsStatusKnown);
    EXPECT_EQ(opp->totalWin(), 1);
    EXPECT_DOUBLE_EQ(opp->currentSkill(), 0.07);
}

TEST_F(Player, UncountedResultChangesNothingButLeavesTheRecords) {
    players();
    // Drops whatever was reported while the players were set up, so that the list shows this call
    // alone.
    signIn->reports.clear();
    me()->updateStatsWithGameResult(result("AI:1", GameOutcomeNone, 40, 30, GameResultTypeLocalPlayerLeft));
    auto own = me()->ensuredPlayerStatsRecord();
    EXPECT_EQ(own->totalGames(), 0u);
    EXPECT_EQ(own->totalScore(), 0);
    EXPECT_EQ(own->skillChangeHistory(), 0);
    // The pairing record is created even though nothing is counted in it, so its existence does
    // not prove that a game was played.
    EXPECT_EQ(pairingRecords("ME:1", "AI:1").size(), 1u);
    EXPECT_EQ(pairingRecords("ME:1", "AI:1")[0]->totalGames(), 0u);
    EXPECT_EQ(player("AI:1")->ensuredPlayerStatsRecord()->totalGames(), 0u);
    EXPECT_TRUE(signIn->reports.empty());
}

TEST_F(Player, MissingOpponentRecordOnlySkipsTheOpponentsSide) {
    players();
    // No player has this id. The pairing needs only the id and is still kept, but neither a player
    // nor statistics are created for the opponent, and the local player's five reports go out as
    // usual.
    me()->updateStatsWithGameResult(result("G:GONE", GameOutcomeWin, 25, 5));
    auto own = me()->ensuredPlayerStatsRecord();
    EXPECT_EQ(own->totalWin(), 1);
    EXPECT_EQ(own->totalScore(), 25);
    EXPECT_EQ(me()->pairingStatsRecordAgainstPlayerID("G:GONE")->totalWin(), 1);
    EXPECT_FALSE(player("G:GONE"));
    EXPECT_TRUE(statsRecords("ME:1", "G:GONE").empty());
    EXPECT_EQ(signIn->reports.size(), 5u);
}

TEST_F(Player, QuitScoresThatContradictTheOutcomeCountAsZero) {
    players();
    // The local player left and lost, yet has 25 points against -10. Such scores do not fit the
    // outcome, so both sides count as 0, while the loss itself is still counted.
    me()->updateStatsWithGameResult(result("AI:1", GameOutcomeLoss, 25, -10, GameResultTypeLocalPlayerLeft));
    auto pairing = me()->pairingStatsRecordAgainstPlayerID("AI:1");
    EXPECT_EQ(me()->ensuredPlayerStatsRecord()->totalScore(), 0);
    EXPECT_EQ(pairing->totalLocalScore(), 0);
    EXPECT_EQ(pairing->totalOpponentScore(), 0);
    EXPECT_EQ(pairing->totalLoss(), 1);
}

TEST_F(Player, UpdatedStatisticsAreFoundAgainAfterARestart) {
    players();
    me()->updateStatsWithGameResult(result("AI:T1", GameOutcomeWin, 60, 12));
    save();
    reopen();
    // After reopening, the players are looked up again; pointers from before belong to the closed
    // store.
    EXPECT_EQ(me()->ensuredPlayerStatsRecord()->totalWin(), 1);
    EXPECT_DOUBLE_EQ(me()->currentSkill(), 0.07);
    EXPECT_EQ(player("AI:T1")->ensuredPlayerStatsRecord()->totalLoss(), 1);
    EXPECT_EQ(me()->pairingStatsRecordAgainstPlayerID("AI:T1")->totalLocalScore(), 60);
    // Asking for the statistics after the restart must find the saved record; a second one would
    // split later games between two records.
    EXPECT_EQ(statsRecords("ME:1", "ME:1").size(), 1u);
}

// --- Leaderboards ---

TEST_F(Player, ReportsFiveBoardsWithThePrefixOfTheReportingRecord) {
    players();
    // These statistics belong to no player, so the choice of boards can come only from the record
    // that does the reporting. An id starting with "G:" leads to the online boards, "ME:1" and
    // "LG:7" to the local ones.
    auto stats = context()->insert<VNHPlayerStats>(VNHPlayerStats::kEntityName);
    stats->setTotalWin(3);
    stats->setTotalTie(1);
    stats->setTotalLoss(2);
    stats->setTotalScore(77);
    stats->setCurrentSkill(0.25);
    struct Case {
        const char* id;
        std::vector<std::string> boards;
    };
    const Case cases[] = {
        {"ME:1",
         {"VNHLocalBestSkill", "VNHLocalCurrentSkill", "LocalGamesWon", "VNHLocalTotalPoints", "VNHLocalCurrentPoints"}},
        {"LG:7",
         {"VNHLocalBestSkill", "VNHLocalCurrentSkill", "LocalGamesWon", "VNHLocalTotalPoints", "VNHLocalCurrentPoints"}},
        {"G:7",
         {"VNHOnlineBestSkill", "VNHOnlineCurrentSkill", "VNHOnlineGamesWon", "VNHOnlineTotalPoints",
          "VNHOnlineCurrentPoints"}},
    };
    for (const auto& c : cases) {
        auto reporter = player(c.id) ? player(c.id) : insertPlayer(c.id);
        signIn->reports.clear();
        reporter->scorePlayerStats(stats);
        // This has to be an ASSERT, since the lines below index into the list. The order is part
        // of what is checked: best skill, current skill, games won, total points, current points.
        ASSERT_EQ(signIn->reports.size(), 5u) << c.id;
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(signIn->reports[i].category, c.boards[i]) << c.id;
        // Skills are reported in thousandths, so 0.25 becomes 250.
        EXPECT_EQ(signIn->reports[0].value, 250);
        EXPECT_EQ(signIn->reports[0].context, stats->scoreContextForBestSkill());
        EXPECT_EQ(signIn->reports[1].context, stats->scoreContextForCurrentSkill());
        EXPECT_EQ(signIn->reports[2].value, 3);
        EXPECT_EQ(signIn->reports[2].context, stats->scoreContextForTotalWin());
        EXPECT_EQ(signIn->reports[3].value, 77);
        EXPECT_EQ(signIn->reports[3].context, stats->scoreContextForTotalScore());
        EXPECT_EQ(signIn->reports[4].context, stats->scoreContextForCurrentScore());
    }
}

// The game service takes reports only for boards and achievements the game
// registered: everything the app reports is in what it registers.
TEST_F(Player, EveryBoardAndAchievementTheAppReportsIsRegisteredWithTheService) {
    players();
    auto stats = context()->insert<VNHPlayerStats>(VNHPlayerStats::kEntityName);
    std::set<std::string> boards;
    // One offline and one online id are enough to reach both sets of boards. The sets share no
    // name, which is why ten different ones are expected.
    for (const char* id : {"ME:1", "G:7"}) {
        auto reporter = player(id) ? player(id) : insertPlayer(id);
        signIn->reports.clear();
        reporter->scorePlayerStats(stats);
        for (const auto& report : signIn->reports) boards.insert(report.category);
    }
    ASSERT_EQ(boards.size(), 10u);
    // Declared before the service so that it is destroyed after it: the database file lies in this
    // directory.
    testsupport::TempDir dir;
    platform::gamekit::GameServiceCore service(
        std::make_shared<platform::gamekit::SqliteDatabase>(dir.path() + "/service.sqlite"));
    ASSERT_TRUE(service.registerGame(*VNHGameServiceDefinition(platform::Bundle::main())).ok());
    // From here on this name hides the fixture's player() lookup, which the loop above still
    // needs.
    const std::string player = service.signInLocal("reporter").value->playerID;
    for (const auto& board : boards) {
        auto taken = service.reportScores(player, {{board, "", 1, 0}});
        // The message is read only when the check fails, because gtest evaluates the streamed part
        // just then; on success there need not be an error to look into.
        EXPECT_TRUE(taken.ok()) << board << ": " << taken.error->message;
    }
    for (const auto& achievement : VNHAchievementManager::allAchievementIdentifiers()) {
        auto taken = service.reportAchievements(player, {{achievement, 10, 0}});
        EXPECT_TRUE(taken.ok()) << achievement << ": " << taken.error->message;
    }
}

TEST_F(Player, FinishedGameReportsTheLocalPlayersStatisticsOnly) {
    players();
    me()->updateStatsWithGameResult(result("AI:M1", GameOutcomeWin, 30, 20));
    // Five reports, not ten: the persona's changed statistics are not sent. One win from skill 0
    // gives 0.07, reported as 70.
    ASSERT_EQ(signIn->reports.size(), 5u);
    EXPECT_EQ(signIn->reports[2].category, "LocalGamesWon");
    EXPECT_EQ(signIn->reports[2].value, 1);
    EXPECT_EQ(signIn->reports[0].value, 70);
}

// --- Levels ---

TEST_F(Player, LevelRisesWhileTheGoalsOfTheCurrentLevelAreComplete) {
    players();
    // Rows are keyed by level index, one below the level, so level 3 looks at row 2. A row holds
    // three goals and then the achievement of the level itself. That fourth entry has no progress
    // here and the level still rises, so only the goals decide.
    gameCenter->levelRows = {
        {2, {"g3a", "g3b", "g3c", "VNHLevel3"}},
        {3, {"g4a", "g4b", "g4c", "VNHLevel4"}},
        {4, {"g5a", "g5b", "g5c", "VNHLevel5"}},
    };
    for (const char* goal : {"g3a", "g3b", "g3c", "g4a", "g4b", "g4c", "g5a", "g5b"})
        gameCenter->progress[goal] = 100.0;
    // Just short of 100 is not complete: the climb from 3 passes levels 3 and 4 and stops at 5.
    gameCenter->progress["g5c"] = 99.9;
    me()->setCurrentLevel(3);
    me()->ensureLevelIsUpToDate();
    EXPECT_EQ(me()->currentLevel(), 5);
    // Goals are revealed for each level the loop looks at, including the one where it stops, but
    // the fourth entry of a row is not among them.
    EXPECT_EQ(gameCenter->revealed,
              (std::vector<std::string>{"g3a", "g3b", "g3c", "g4a", "g4b", "g4c", "g5a", "g5b", "g5c"}));

    // Beyond the last row nothing is complete: the loop ends.
    gameCenter->progress["g5c"] = 100.0;
    gameCenter->revealed.clear();
    me()->ensureLevelIsUpToDate();
    EXPECT_EQ(me()->currentLevel(), 6);
    EXPECT_EQ(gameCenter->revealed, (std::vector<std::string>{"g5a", "g5b", "g5c"}));
}

TEST_F(Player, LevelIndexIsOneBelowTheLevel) {
    players();
    EXPECT_EQ(me()->currentLevelIndex(), 0);
    me()->setCurrentLevel(11);
    EXPECT_EQ(me()->currentLevel(), 11);
    EXPECT_EQ(me()->currentLevelIndex(), 10);
    // Personas bring a level of their own instead of starting at 1.
    EXPECT_EQ(player("AI:M1")->currentLevel(), 9);
}

// --- Statistics of the current local player ---

TEST_F(Player, EachLocalPlayerKeepsHisOwnViewOfEveryPlayer) {
    players();
    auto persona = player("AI:M2");
    // Held for the whole test, so the comparison below is between two live records and not with a
    // reused address.
    auto offline = persona->ensuredPlayerStatsRecord();
    offline->setTotalWin(4);
    signInAsG7();
    auto signedIn = persona->ensuredPlayerStatsRecord();
    EXPECT_NE(signedIn, offline);
    // The record carries the online id, although the local player's own id is "LG:7". The four
    // offline wins do not show up in it, while the persona's starting skill of 0.57 is given anew.
    EXPECT_EQ(signedIn->localPlayerID(), "G:7");
    EXPECT_EQ(signedIn->totalWin(), 0);
    EXPECT_DOUBLE_EQ(signedIn->currentSkill(), 0.57);
    // The new local player's own record starts unknown.
    EXPECT_EQ(me()->playerID(), "LG:7");
    EXPECT_EQ(me()->currentSkillLocalizedDisplayString(), VNHPlayer::unknownSkillLocalizedDisplayString());
}

TEST_F(Player, SnapshotValuesCanBeAskedForFromAWorkerThread) {
    players();
    me()->updateStatsWithGameResult(result("AI:1", GameOutcomeWin, 50, 10));
    // Through this type the calls return plain value structs instead of store records, so the
    // results can be carried from one thread to another.
    auto record = std::static_pointer_cast<VNHPlayerRecordStats>(me());
    VNHPlayerStatsValues own;
    VNHPairingStatsValues pairing;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        own = record->ensuredPlayerStats();
        pairing = record->pairingStatsAgainstPlayerID("AI:1");
        done = true;
    });
    // This thread keeps its loop running while the worker asks, rather than blocking in join()
    // straight away. The structs are plain variables, so they are read only after the join, which
    // guarantees that the worker's writes are visible.
    loop().runUntil([&] { return done.load(); }, 30.0);
    worker.join();
    EXPECT_EQ(own.totalWin, 1);
    EXPECT_EQ(own.totalScore, 50);
    EXPECT_DOUBLE_EQ(own.currentSkill, 0.07);
    EXPECT_EQ(own.skillChangeHistory, 3);
    EXPECT_EQ(pairing.totalWin, 1);
    EXPECT_EQ(pairing.totalOpponentScore, 10);
}

// --- Adopting statistics from elsewhere ---

VNHGameStateSerializationPlayerStats snapshot(const std::string& id, int win, int tie, int loss, int16_t skill) {
    VNHGameStateSerializationPlayerStats stats;
    stats.setPlayerID(id);
    stats.setTotalWin(win);
    stats.setTotalTie(tie);
    stats.setTotalLoss(loss);
    stats.setTotalScore(win * 30);
    stats.setCurrentSkillFixedPoint(skill);
    stats.setSkillChangeHistory(0x1B);
    return stats;
}

TEST_F(Player, AdoptsASnapshotThatCoversMoreGamesOrIsForced) {
    players();
    auto bea = insertPlayer("G:5", "Bea");
    auto own = bea->ensuredPlayerStatsRecord();
    own->setTotalWin(5);
    own->setCurrentLevel(4);

    // Games are compared, not wins: 2 + 1 + 1 = 4 against the 5 already recorded. A refused
    // snapshot leaves the status alone too, so it stays unknown.
    bea->handleGlobalPartOfGameStateStatSerialization(snapshot("G:5", 2, 1, 1, 300), false);
    EXPECT_EQ(own->totalWin(), 5);  // four games against five: ignored
    EXPECT_EQ(own->playerStatsStatus(), PlayerStatsStatusUnknown);

    // Forcing skips the comparison, so the totals may go down, here from 5 games to 4.
    bea->handleGlobalPartOfGameStateStatSerialization(snapshot("G:5", 2, 1, 1, 300), true);
    EXPECT_EQ(own->totalWin(), 2);
    EXPECT_EQ(own->totalTie(), 1);
    EXPECT_EQ(own->totalLoss(), 1);
    EXPECT_EQ(own->totalScore(), 60);
    EXPECT_EQ(own->skillChangeHistory(), 0x1B);
    EXPECT_DOUBLE_EQ(own->currentSkill(), 0.3);
    EXPECT_EQ(own->currentLevel(), 4);  // the level is not taken
    EXPECT_EQ(own->playerStatsStatus(), PlayerStatsStatusKnown);

    // Not forced, but 4 + 0 + 1 = 5 games now beat the 4 adopted above.
    bea->handleGlobalPartOfGameStateStatSerialization(snapshot("G:5", 4, 0, 1, 420), false);
    EXPECT_EQ(own->totalWin(), 4);
}

TEST_F(Player, SnapshotFitsItsIdAndTheLocalRecordOfThatIdButNeverAnEmptyId) {
    players();
    auto local = insertPlayer("LG:7");
    auto other = insertPlayer("G:70");
    // Each snapshot is forced, so the game counts play no part and the id alone decides. "G:70" is
    // there because it begins with "G:7": a match on the start of the id would wrongly accept it.
    struct Case {
        std::shared_ptr<VNHPlayer> receiver;
        std::string snapshotID;
        bool adopts;
    };
    const Case cases[] = {
        {local, "G:7", true},  // the local record of the snapshot's Game Center id
        {other, "G:7", false},
        {other, "", false},  // an empty id would fit every record
        {local, "", false},
    };
    for (const auto& c : cases) {
        auto stats = c.receiver->ensuredPlayerStatsRecord();
        // One receiver appears twice, and the 9 wins it adopted the first time would otherwise
        // still be there in its second case.
        stats->setTotalWin(0);
        c.receiver->handleGlobalPartOfGameStateStatSerialization(snapshot(c.snapshotID, 9, 0, 0, 500), true);
        EXPECT_EQ(stats->totalWin(), c.adopts ? 9 : 0) << c.receiver->playerID() << " <- '" << c.snapshotID << "'";
    }
}

TEST_F(Player, OpponentsSnapshotMirrorsHisPairingIntoTheLocalPlayersOnlineRecord) {
    players();
    signInAsG7();
    auto bea = insertPlayer("G:5", "Bea");
    // The pairing below is told from the side of "G:5", so for the local player wins and losses
    // change places and so do the two scores: 3 wins there are 3 losses here, and 300 points there
    // are the opponent's points here. Ties stay as they are.
    auto stats = snapshot("G:5", 10, 0, 2, 610);
    stats.setOpponentPlayerID("G:7");
    stats.setPairingTotalWin(3);
    stats.setPairingTotalTie(1);
    stats.setPairingTotalLoss(2);
    stats.setPairingTotalLocalScore(300);
    stats.setPairingTotalOpponentScore(250);
    bea->handleGameStateStatSerialization(stats);

    EXPECT_EQ(bea->ensuredPlayerStatsRecord()->totalWin(), 10);
    // Asked of "G:7" and not of me(), which is "LG:7" at this point.
    auto pairing = player("G:7")->pairingStatsRecordAgainstPlayerID("G:5");
    EXPECT_EQ(pairing->totalWin(), 2);
    EXPECT_EQ(pairing->totalTie(), 1);
    EXPECT_EQ(pairing->totalLoss(), 3);
    EXPECT_EQ(pairing->totalLocalScore(), 250);
    EXPECT_EQ(pairing->totalOpponentScore(), 300);

    // Fewer games than the local pairing knows, or a pairing against someone else: no change.
    stats.setPairingTotalWin(0);
    bea->handleGameStateStatSerialization(stats);
    EXPECT_EQ(pairing->totalLoss(), 3);
    // With 30 wins the game count would be high enough, so this time only the different opponent
    // id prevents the change.
    stats.setPairingTotalWin(30);
    stats.setOpponentPlayerID("G:8");
    bea->handleGameStateStatSerialization(stats);
    EXPECT_EQ(pairing->totalLoss(), 3);
}

// --- Merging the offline player's progress ---

TEST_F(Player, FirstSignInMovesOfflineProgressAgainstThePersonasToTheSignedInPlayer) {
    players();
    // Offline: two wins against "AI:M2" and a loss against "AI:1".
    me()->updateStatsWithGameResult(result("AI:M2", GameOutcomeWin, 40, 20));
    me()->updateStatsWithGameResult(result("AI:M2", GameOutcomeWin, 35, 30));
    me()->updateStatsWithGameResult(result("AI:1", GameOutcomeLoss, 10, 50));
    // Read before signing in, because afterwards the same player object answers with the new local
    // player's view. Two losses have brought the skill to 0.57 * 0.93 * 0.93 = 0.492993.
    const double personaSkill = player("AI:M2")->currentSkill();
    const int16_t personaHistory = player("AI:M2")->ensuredPlayerStatsRecord()->skillChangeHistory();
    save();

    signInAsG7();
    players()->upmergePlayersFromOfflinePlayerToCurrentPlayer();

    auto halvik = player("AI:M2")->ensuredPlayerStatsRecord();
    EXPECT_EQ(halvik->localPlayerID(), "G:7");
    EXPECT_EQ(halvik->totalLoss(), 2);
    EXPECT_EQ(halvik->totalScore(), 0);
    // The fresh record starts at 0.57 and the offline one holds 0.492993, so the smaller is the
    // offline value. The history comes from the offline record as well.
    EXPECT_DOUBLE_EQ(halvik->currentSkill(), std::min(personaSkill, 0.57));  // a persona takes the smaller skill
    EXPECT_EQ(halvik->currentLevel(), 5);
    EXPECT_EQ(halvik->skillChangeHistory(), personaHistory);
    EXPECT_EQ(player("AI:1")->ensuredPlayerStatsRecord()->totalWin(), 1);
    // The merge removes its source. If the offline records stayed, a later merge would add the
    // same games a second time.
    EXPECT_TRUE(statsRecords("ME:1", "AI:M2").empty());
    EXPECT_TRUE(statsRecords("ME:1", "AI:1").empty());

    auto pairing = me()->pairingStatsRecordAgainstPlayerID("AI:M2");
    EXPECT_EQ(me()->playerID(), "LG:7");
    EXPECT_EQ(pairing->totalWin(), 2);
    // Points of both games are summed: 40 + 35 for the local player and 20 + 30 for the persona.
    EXPECT_EQ(pairing->totalLocalScore(), 75);
    EXPECT_EQ(pairing->totalOpponentScore(), 50);
    EXPECT_TRUE(pairingRecords("ME:1", "AI:M2").empty());
    EXPECT_EQ(me()->pairingStatsRecordAgainstPlayerID("AI:1")->totalLoss(), 1);

    save();
    reopen();
    EXPECT_EQ(player("AI:M2")->ensuredPlayerStatsRecord()->totalLoss(), 2);
    EXPECT_EQ(me()->pairingStatsRecordAgainstPlayerID("AI:M2")->totalWin(), 2);
}

TEST_F(Player, OwnStatisticsMergeOnlyOnceTheSignedInPlayersAreKnown) {
    players();
    me()->updateStatsWithGameResult(result("AI:1", GameOutcomeWin, 40, 20));
    me()->setCurrentLevel(3);
    // Like the persona's values above, this has to be taken before the sign-in: afterwards me() is
    // another player.
    const double offlineSkill = me()->currentSkill();
    signInAsG7();
    auto local = me();
    ASSERT_EQ(local->playerID(), "LG:7");

    // Unknown target: nothing happens, the offline record stays for a later try.
    EXPECT_FALSE(local->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer());
    ASSERT_EQ(statsRecords("ME:1", "ME:1").size(), 1u);
    EXPECT_EQ(statsRecords("ME:1", "ME:1")[0]->totalWin(), 1);

    // The leaderboards told the signed-in player's figures: now it merges.
    local->handleGlobalPartOfGameStateStatSerialization(snapshot("G:7", 6, 0, 4, 20), true);
    EXPECT_TRUE(local->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer());
    auto own = local->ensuredPlayerStatsRecord();
    // Counts and points are added: 6 + 1 wins, 4 + 0 losses, 180 + 40 points. The larger skill is
    // the offline 0.07, and the history is the offline 3, not the 0x1B of the snapshot.
    EXPECT_EQ(own->totalWin(), 7);
    EXPECT_EQ(own->totalLoss(), 4);
    EXPECT_EQ(own->totalScore(), 220);
    EXPECT_DOUBLE_EQ(own->currentSkill(), offlineSkill);  // the local player takes the larger skill
    EXPECT_EQ(own->currentLevel(), 3);                      // and always the larger level
    EXPECT_EQ(own->skillChangeHistory(), 3);
    EXPECT_TRUE(statsRecords("ME:1", "ME:1").empty());
    EXPECT_FALSE(local->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer());  // nothing left
}

TEST_F(Player, MergeOfARecordWithItselfIsSkipped) {
    players();
    // Nobody signed in: the offline records are the current ones.
    me()->updateStatsWithGameResult(result("AI:M1", GameOutcomeWin, 40, 20));
    save();
    auto persona = player("AI:M1");
    // Source and target are the same record here. Adding it to itself would turn one win into two,
    // and removing the source afterwards would delete the only copy.
    EXPECT_FALSE(me()->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer());
    EXPECT_FALSE(persona->upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer());
    me()->upmergePairingStatsAgainstPlayerID("AI:M1");
    // The merge over all players has to skip such records too, not just the calls for a single
    // one.
    players()->upmergePlayersFromOfflinePlayerToCurrentPlayer();

    EXPECT_EQ(me()->ensuredPlayerStatsRecord()->totalWin(), 1);
    EXPECT_FALSE(me()->ensuredPlayerStatsRecord()->isDeleted());
    EXPECT_EQ(persona->ensuredPlayerStatsRecord()->totalLoss(), 1);
    auto pairing = me()->pairingStatsRecordAgainstPlayerID("AI:M1");
    EXPECT_EQ(pairing->totalWin(), 1);
    EXPECT_EQ(pairing->totalLocalScore(), 40);
    save();
    // Counted in the store after saving, so neither a lost record nor a duplicate would go
    // unnoticed.
    EXPECT_EQ(pairingRecords("ME:1", "AI:M1").size(), 1u);
    EXPECT_EQ(statsRecords("ME:1", "ME:1").size(), 1u);
}

// --- Small things ---

TEST_F(Player, TwitterNameAndDescription) {
    players();
    auto bea = insertPlayer("G:5", "Bea");
    // With no name set there is no value at all, rather than a lone "@".
    EXPECT_EQ(bea->atPrefixedTwitterUsername(), std::nullopt);
    bea->setTwitterUserName("bea");
    EXPECT_EQ(bea->atPrefixedTwitterUsername(), "@bea");
    std::string fromWorker;
    std::atomic<bool> done{false};
    // The worker writes the name and reads it back, while this thread runs its loop as in the
    // snapshot test. Its result is looked at after the join, so the plain string is not shared
    // between running threads.
    std::thread worker([&] {
        bea->setTwitterUserName("bea2");
        fromWorker = bea->twitterUserName();
        done = true;
    });
    loop().runUntil([&] { return done.load(); }, 30.0);
    worker.join();
    EXPECT_EQ(fromWorker, "bea2");
    EXPECT_EQ(bea->twitterUserName(), "bea2");

    auto persona = player("AI:M1");
    const std::string description = persona->description();
    // The text contains the object's address, which differs from run to run. So only the
    // beginning, checked by searching at position 0, and the part after the address are compared.
    // The 9 is the persona's level.
    EXPECT_EQ(description.rfind("<VNHPlayer 0x", 0), 0u) << description;
    EXPECT_NE(description.find("> " + persona->name() + " (AI:M1) 9 64.00"), std::string::npos) << description;
}

TEST_F(Player, AvatarFallsBackToThePlaceholder) {
    players();
    auto bea = insertPlayer("G:5", "Bea");
    EXPECT_EQ(bea->ensuredAvatarImage(), "AvatarUnknown_128.png");
    // The generation is a number that grows when the image changes, so its earlier value has to be
    // kept for the comparison. The test asks for a larger number and not for a step of exactly
    // one.
    const uint64_t generation = bea->avatarGeneration();
    bea->setAvatarImage("/photos/bea.jpg");
    EXPECT_EQ(bea->ensuredAvatarImage(), "/photos/bea.jpg");
    EXPECT_GT(bea->avatarGeneration(), generation);
}

}  // namespace
