#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "GameStoreTestSupport.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "players/VNHGameResult.h"
#include "players/VNHKeptGames.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "support/StoreFaults.h"

using storetest::StoreTest;

namespace {

namespace fs = std::filesystem;

// A dealt game with a few moves applied (no hand-offs), of the given type.
std::shared_ptr<VNHGameState> playedGame(uint32_t seed, int moves, uint8_t gameType = GameTypeLocal) {
    auto game = modeltest::dealtGame(seed);
    game->setGameType(gameType);
    for (int i = 0; i < moves; ++i) {
        auto legal = modeltest::legalMoves(*game);
        if (legal.empty()) break;
        game->applyGameMove(legal[size_t(i) % legal.size()], true);
    }
    return game;
}

class GameManager : public StoreTest {
protected:
    std::shared_ptr<VNHPersistentGame> store(const std::shared_ptr<VNHGameState>& game) {
        game->setPersistentGame(manager()->insertedPersistentGame());
        VNHGameState_storeIntoPersistentGame(*game);
        return game->persistentGame();
    }
    std::shared_ptr<VNHGameResult> addResult(const std::string& uuid, int16_t rematchID, int16_t type = 0) {
        auto result = manager()->managedObjectContext()->insert<VNHGameResult>(VNHGameResult::kEntityName);
        result->setGameUniqueIdentifier(uuid);
        result->setRematchID(rematchID);
        result->setGameResultType(type);
        return result;
    }
};

TEST_F(GameManager, StoredGamesAreFoundAgainAfterReopeningTheStore) {
    auto game = playedGame(42, 7);
    store(game);
    const std::string log = game->neatGameLogDescription();
    EXPECT_TRUE(fs::exists(platform::documentsDirectory() + "/VarnholtData.sqlite"));

    reopen();
    auto stored = manager()->persistentGameForUUID(game->UUID(), 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->myPlayerID(), "ME:1");
    EXPECT_EQ(stored->remainingCards(), game->drawPile().size());
    auto found = manager()->runningGameStateForUUID(game->UUID());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->persistentGame(), stored);
    EXPECT_EQ(found->playLog().size(), 7u);
    EXPECT_EQ(found->neatGameLogDescription(), log);
    EXPECT_FALSE(manager()->persistentGameForUUID(game->UUID(), 1));
    EXPECT_FALSE(manager()->runningGameStateForUUID("no-such-game"));
}

TEST_F(GameManager, ListsSelectAndSortTheLocalPlayersGames) {
    storedGame({.uuid = "ai-run", .opponentPlayerID = "AI:M2", .lastMove = 100, .created = 10});
    storedGame({.uuid = "ai-run2", .opponentPlayerID = "AI:1", .lastMove = 50, .created = 20});
    storedGame({.uuid = "on-mine", .opponentPlayerID = "G:9", .gameType = 1, .myTurn = true, .lastMove = 300});
    storedGame({.uuid = "on-theirs", .opponentPlayerID = "G:RANDOM", .gameType = 2, .lastMove = 400});
    storedGame({.uuid = "decision", .opponentPlayerID = "G:8", .gameType = 1, .rematchState = 1, .myTurn = true,
                .lastMove = 200});
    // A closed game never waits, not even against a computer player.
    storedGame({.uuid = "closed-ai", .opponentPlayerID = "AI:T1", .rematchState = 3, .myTurn = true, .lastMove = 500});
    // Another local player's game is nobody's business here.
    storedGame({.uuid = "other-owner", .myPlayerID = "LG:5", .myTurn = true, .lastMove = 900});
    manager()->saveChanges();

    struct Case {
        const char* list;
        VNHGameManager::GameList controller;
        std::vector<std::string> expected;
    } cases[] = {
        {"your turn", manager()->yourTurnGamesFetchedResultsController(), {"on-mine", "decision", "ai-run", "ai-run2"}},
        {"running online", manager()->runningOnlineGamesFetchedResultsController(), {"on-theirs", "on-mine", "decision"}},
        {"running local", manager()->runningLocalGamesFetchedResultsController(), {"ai-run2", "ai-run"}},
        {"finished", manager()->finishedGamesFetchedResultsController(), {"closed-ai"}},
    };
    for (const auto& c : cases) EXPECT_EQ(uuids(c.controller), c.expected) << c.list;
    EXPECT_EQ(manager()->yourTurnGameCount(), 4u);
    // Kept: the same list is answered again.
    EXPECT_EQ(manager()->yourTurnGamesFetchedResultsController(), cases[0].controller);
}

// A game against the computer whose round ended while its rematch question
// stood unanswered (the app closed on the result sheet) is finished at the
// next start: closed, in the finished list, waiting in no list. Games still
// running, closed already, or online (where the other player decides too)
// stay as they were.
TEST_F(GameManager, AGameLeftOnItsResultSheetIsFinishedAtTheNextStart) {
    const struct {
        const char* name;
        uint8_t gameType;
        uint8_t rematchState;
        int moves;  // 500: to the end of the round
        uint8_t rematchStateAfter;
    } cases[] = {
        {"ended, the question unanswered", GameTypeLocal, RematchStateRunning, 500, RematchStateClosed},
        {"ended, answered no", GameTypeLocal, RematchStateClosed, 500, RematchStateClosed},
        {"still running", GameTypeLocal, RematchStateRunning, 10, RematchStateRunning},
        {"online, both deciding", GameTypeOnline, RematchStateDecision, 500, RematchStateDecision},
    };
    std::vector<std::string> uuids;
    for (const auto& c : cases) {
        auto game = playedGame(uint32_t(7 + uuids.size()), c.moves, c.gameType);
        ASSERT_EQ(game->roundFinished(), c.moves == 500) << c.name;
        game->setRematchState(c.rematchState);
        store(game);
        uuids.push_back(game->UUID());
    }
    std::vector<std::optional<platform::Date>> lastMoves;
    for (const auto& uuid : uuids) lastMoves.push_back(manager()->persistentGameForUUID(uuid, 0)->lastMoveDate());
    advance(3600);  // the next start comes later
    platform::LogCapture capture;
    reopen();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto stored = manager()->persistentGameForUUID(uuids[i], 0);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rematchState(), cases[i].rematchStateAfter);
        // Dated in the lists by its last move, not by the start that closed it.
        ASSERT_TRUE(lastMoves[i]);
        EXPECT_EQ(stored->lastMoveDate(), lastMoves[i]);
        // The record says the same as the list's field.
        EXPECT_EQ(VNHGameState_initWithPersistentGame(stored)->rematchState(), cases[i].rematchStateAfter);
    }
    const auto listed = [&](const VNHGameManager::GameList& list) {
        const auto in = this->uuids(list);
        return std::find(in.begin(), in.end(), uuids[0]) != in.end();
    };
    EXPECT_FALSE(listed(manager()->yourTurnGamesFetchedResultsController()));
    EXPECT_FALSE(listed(manager()->runningLocalGamesFetchedResultsController()));
    EXPECT_TRUE(listed(manager()->finishedGamesFetchedResultsController()));
    EXPECT_EQ(manager()->runningGameStateForUUID(uuids[0]), nullptr);
    EXPECT_TRUE(capture.contains("-[VNHGameManager closeGamesLeftOnTheirResult] the game " + uuids[0] +
                                 " ended without an answer to the rematch question; closed"));
}

TEST_F(GameManager, FinishedListHoldsTheFifteenMostRecentlyMovedGames) {
    for (int i = 0; i < 20; ++i)
        storedGame({.uuid = platform::format("f%02d", i), .rematchState = 3, .lastMove = double(1000 + i)});
    manager()->saveChanges();
    auto finished = uuids(manager()->finishedGamesFetchedResultsController());
    ASSERT_EQ(finished.size(), 15u);
    EXPECT_EQ(finished.front(), "f19");
    EXPECT_EQ(finished.back(), "f05");
}

TEST_F(GameManager, RestrictionFollowsTheMostRecentGameCenterPlayer) {
    storedGame({.uuid = "offline"});
    storedGame({.uuid = "no-owner", .myPlayerID = ""})->setValueForKey("myPlayerID", platform::Value());
    storedGame({.uuid = "local-of-g5", .myPlayerID = "LG:5"});
    storedGame({.uuid = "online-of-g5", .myPlayerID = "G:5", .gameType = 1});
    manager()->saveChanges();

    // Nobody ever signed in: myPlayerID = nil OR myPlayerID = "ME:1".
    EXPECT_EQ(manager()->onlinePlayerID(), std::nullopt);
    EXPECT_EQ(manager()->offlinePlayerID(), "ME:1");
    auto local = uuids(manager()->runningLocalGamesFetchedResultsController());
    std::sort(local.begin(), local.end());
    EXPECT_EQ(local, (std::vector<std::string>{"no-owner", "offline"}));
    EXPECT_TRUE(uuids(manager()->runningOnlineGamesFetchedResultsController()).empty());

    gameCenter->cachedPlayerID = "G:5";
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerDidChangeLocalPlayerNotification,
                                                       gameCenter->notificationSender());
    EXPECT_EQ(manager()->offlinePlayerID(), "LG:5");
    EXPECT_EQ(uuids(manager()->runningLocalGamesFetchedResultsController()), std::vector<std::string>{"local-of-g5"});
    EXPECT_EQ(uuids(manager()->runningOnlineGamesFetchedResultsController()), std::vector<std::string>{"online-of-g5"});
    // The lookups by identifier and rematch id know no owner.
    EXPECT_TRUE(manager()->persistentGameForUUID("offline", 0));
}

TEST_F(GameManager, OpponentSortPutsEveryOnlineGameBeforeTheLocalOnes) {
    storedGame({.uuid = "local-new", .lastMove = 900});
    storedGame({.uuid = "random-old", .gameType = 2, .lastMove = 100});
    storedGame({.uuid = "online-mid", .gameType = 1, .lastMove = 500});
    storedGame({.uuid = "local-old", .lastMove = 50});
    manager()->saveChanges();
    auto list = manager()->fetchedResultsControllerForEntity(VNHPersistentGame::kEntityName, std::nullopt,
                                                             VNHGameManager::sortDescriptorsForOpponentSort(), 0);
    EXPECT_EQ(uuids(list), (std::vector<std::string>{"online-mid", "random-old", "local-new", "local-old"}));
    EXPECT_EQ(&VNHGameManager::sortDescriptorsForOpponentSort(), &VNHGameManager::sortDescriptorsForOpponentSort());
}

TEST_F(GameManager, FetchLimitsOfNoneMeanNoLimit) {
    for (int i = 0; i < 3; ++i) storedGame({.uuid = platform::format("g%d", i)});
    manager()->saveChanges();
    for (uint64_t limit : {uint64_t(0), uint64_t(INT64_MAX)})
        EXPECT_EQ(manager()->fetchedResultsControllerForEntity(VNHPersistentGame::kEntityName, std::nullopt, {}, limit)
                      ->fetchedObjects()
                      .size(),
                  3u);
    EXPECT_EQ(
        manager()->fetchedResultsControllerForEntity(VNHPersistentGame::kEntityName, std::nullopt, {}, 2)->fetchedObjects().size(),
        2u);
}

TEST_F(GameManager, ListsTellWhenSavedChangesTouchThem) {
    auto yourTurn = manager()->yourTurnGamesFetchedResultsController();
    auto local = manager()->runningLocalGamesFetchedResultsController();
    auto finished = manager()->finishedGamesFetchedResultsController();
    storetest::NotificationLog log({VNHGameManagerNumberOfYourTurnGamesDidChangeNotification,
                                    VNHGameManagerFetchedResultsControllerWillChangeContentNotification,
                                    VNHGameManagerFetchedResultsControllerDidChangeContentNotification});

    auto game = storedGame({.uuid = "new", .opponentPlayerID = "AI:1"});
    manager()->saveChanges();
    EXPECT_EQ(log.count(VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, manager().get()), 1u);
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerWillChangeContentNotification, local.get()), 1u);
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, local.get()), 1u);
    // The your-turn list announces only its count; the finished list was not touched.
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerWillChangeContentNotification, yourTurn.get()), 0u);
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, finished.get()), 0u);
    EXPECT_EQ(manager()->yourTurnGameCount(), 1u);

    log.events.clear();
    game->setRematchState(RematchStateClosed);
    manager()->saveChanges();
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, finished.get()), 1u);
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, local.get()), 1u);
    EXPECT_EQ(log.count(VNHGameManagerNumberOfYourTurnGamesDidChangeNotification), 1u);
    EXPECT_EQ(manager()->yourTurnGameCount(), 0u);
    EXPECT_EQ(uuids(finished), std::vector<std::string>{"new"});
}

TEST_F(GameManager, ClearingTheListsDetachesThemAndTellsTheCount) {
    auto before = manager()->runningLocalGamesFetchedResultsController();
    manager()->yourTurnGamesFetchedResultsController();
    storetest::NotificationLog log({VNHGameManagerNumberOfYourTurnGamesDidChangeNotification,
                                    VNHGameManagerFetchedResultsControllerDidChangeContentNotification});
    manager()->clearFetchedResultsControllers();
    EXPECT_EQ(log.count(VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, manager().get()), 1u);
    EXPECT_EQ(before->delegate(), nullptr);
    auto after = manager()->runningLocalGamesFetchedResultsController();
    EXPECT_NE(after, before);

    log.events.clear();
    storedGame({.uuid = "x"});
    manager()->saveChanges();
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, before.get()), 0u);
    EXPECT_EQ(log.count(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, after.get()), 1u);
}

TEST_F(GameManager, BadgeIsLoweredToTheGamesWaitingButNeverRaised) {
    for (int i = 0; i < 3; ++i) storedGame({.uuid = platform::format("w%d", i), .myTurn = true});
    manager()->saveChanges();
    struct Case {
        int64_t badge, expected;
    } cases[] = {{5, 3}, {3, 3}, {2, 2}, {0, 0}};
    for (const auto& c : cases) {
        gameCenter->badge = c.badge;
        manager()->updateApplicationBadgeWithCurrentYourTurnCount();
        EXPECT_EQ(gameCenter->badge, c.expected) << c.badge;
    }
}

TEST_F(GameManager, ResultLookupAnswersOnlyForExactlyOneResult) {
    EXPECT_FALSE(manager()->gameResultForUUID("u", 0));
    EXPECT_FALSE(manager()->hasGameResultForUUID("u", 0));
    auto first = addResult("u", 0);
    addResult("u", 1);
    addResult("v", 0);
    EXPECT_EQ(manager()->gameResultForUUID("u", 0), first);
    EXPECT_TRUE(manager()->hasGameResultForUUID("u", 0));
    addResult("u", 0);  // a duplicate, as an older version could leave behind
    manager()->saveChanges();
    EXPECT_FALSE(manager()->gameResultForUUID("u", 0));
    EXPECT_TRUE(manager()->hasGameResultForUUID("u", 0));
    // Rematch ids beyond the signed range find their results all the same.
    auto high = addResult("h", int16_t(uint16_t(40000)));
    EXPECT_EQ(manager()->gameResultForUUID("h", 40000), high);
}

// --- Opening and salvaging the store file ---

class StoreSalvage : public GameManager {
public:  // the case tables arrange through these
    std::string documents() { return platform::documentsDirectory(); }
    std::string homePath() { return home->path(); }
    std::string storeFile() { return documents() + "/VarnholtData.sqlite"; }
    std::string salvaged(int i) { return documents() + platform::format("/VarnholtDataSalvaged%03d.sqlite", i); }
    void writeJunk(const std::string& path, const std::string& content) {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void breakStore() {
        writeJunk(storeFile(), std::string(4096, 'x'));
        writeJunk(storeFile() + "-wal", "wal");
        writeJunk(storeFile() + "-shm", "shm");
        writeJunk(storeFile() + "-journal", "journal");
    }
    void SetUp() override {
        GameManager::SetUp();
        for (const char* name : {VNHGameManagerGamesAreNotSavedNotification, VNHGameManagerGamesAreSavedAgainNotification,
                                 VNHGameManagerStoreWasSalvagedNotification,
                                 VNHGameManagerStoreFileWasTakenAwayNotification,
                                 VNHGameManagerKeptGamesWereBroughtBackNotification})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const platform::Notification& n) { notices.push_back({n.name, n.userInfo}); });
    }
    ~StoreSalvage() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    struct Notice {
        std::string name;
        platform::Value info;
    };
    // What the player was told, in order.
    const std::vector<Notice>& toldPlayer() {
        loop().drain();
        return notices;
    }
    std::vector<Notice> notices;

    // A fresh home, the store closed.
    void reopenHome() {
        VNHGameManager::resetSharedInstance();
        home.reset();  // first: a home restores the one before it as it goes
        home = std::make_unique<testsupport::TempHome>();
        notices.clear();
    }
    // Opens the store and says how it went: "store" or "in memory", "moved" or
    // "failedToMove", then what the player was told (name, cause or path, message).
    std::string openAndReport() {
        platform::LogCapture capture;
        std::string out = manager()->persistentStoreCoordinator() ? "store" : "in memory";
        out += capture.contains("failedToMove because of error") ? "|failedToMove" : "|moved";
        // The salvage deletes nothing, so the log never says it does.
        if (capture.contains("delet")) out += "|said deleting";
        const auto& told = toldPlayer();
        if (told.size() != 1) return out + "|told " + std::to_string(told.size()) + " times";
        const auto& info = told[0].info;
        return out + "|" + told[0].name + "|" + (info.contains("path") ? info["path"] : info["cause"]).stringValue() +
               "|" + info["message"].stringValue();
    }
    // The fresh store is usable: a game goes in and comes back.
    void expectWorkingStore() {
        ASSERT_TRUE(manager()->managedObjectContext());
        storedGame({.uuid = "after-salvage"});
        manager()->saveChanges();
        reopen();
        EXPECT_TRUE(manager()->persistentGameForUUID("after-salvage", 0));
    }
};

TEST_F(StoreSalvage, AFileThatWillNotOpenIsMovedAsideWithItsSideFilesAndAFreshStoreStarts) {
    breakStore();
    platform::LogCapture capture;
    ASSERT_TRUE(manager()->persistentStoreCoordinator());
    EXPECT_TRUE(capture.contains("-[VNHGameManager persistentStoreCoordinator] was not able to open - the file reads "
                                 "as damaged"));
    EXPECT_TRUE(capture.contains("-[VNHGameManager persistentStoreCoordinator] moved the damaged store to " +
                                 salvaged(0) + " - reinitializing database now"));
    EXPECT_TRUE(capture.contains("-[VNHGameManager persistentStoreCoordinator] error:Error Domain=ObjectStore"));
    EXPECT_TRUE(capture.contains("not a database"));
    EXPECT_FALSE(capture.contains("failedToMove"));
    EXPECT_EQ(fs::file_size(salvaged(0)), 4096u);
    for (std::string side : {"-wal", "-shm", "-journal"}) {
        EXPECT_EQ(contents(salvaged(0) + side), side.substr(1)) << side;
        // What lies beside the fresh store is its own, not the broken one's.
        if (fs::exists(storeFile() + side)) {
            EXPECT_NE(contents(storeFile() + side), side.substr(1)) << side;
        }
    }
    expectWorkingStore();
}

TEST_F(StoreSalvage, ADatabaseWithAMalformedSchemaPageIsMovedAsideToo) {
    storedGame({.uuid = "lost"});
    manager()->saveChanges();
    VNHGameManager::resetSharedInstance();
    {
        // The header stays, the first page's contents go.
        std::fstream file(storeFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        const std::string garbage(3996, '\xff');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    platform::LogCapture capture;
    ASSERT_TRUE(manager()->persistentStoreCoordinator());
    EXPECT_TRUE(capture.contains("was not able to open - the file reads as damaged"));
    EXPECT_TRUE(capture.contains("malformed"));
    EXPECT_TRUE(fs::exists(salvaged(0)));
    expectWorkingStore();
}

// However the damaged file is moved aside, it is never lost: it goes whole
// (with its side files) to the first free name, past 099 when the hundred
// names of old are taken; when it cannot move, it stays where it is, byte for
// byte, and the run keeps games in memory. The player is told either way.
TEST_F(StoreSalvage, TheDamagedFileIsMovedAsideWholeOrKeptNeverDeleted) {
    struct Case {
        const char* name;
        std::function<void(StoreSalvage&)> arrange;
        int expectedSalvage;    // -1: not moved
        bool dropPrivileges;    // the documents folder is not writable for the app
    };
    const std::vector<Case> cases = {
        {"the next free number", [](StoreSalvage& t) { for (int i = 0; i < 99; ++i) t.writeJunk(t.salvaged(i), "old"); }, 99,
         false},
        {"all hundred names taken", [](StoreSalvage& t) { for (int i = 0; i < 100; ++i) t.writeJunk(t.salvaged(i), "old"); },
         100, false},
        {"a stale side file takes its name", [](StoreSalvage& t) { t.writeJunk(t.salvaged(0) + "-wal", "stale"); }, 1, false},
        {"the folder may not be written",
         [](StoreSalvage& t) {
             // Others may reach the home and read the store, not write the folder.
             fs::permissions(t.homePath(), fs::perms(0755));
             fs::permissions(t.documents(), fs::perms(0755));
         },
         -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopenHome();
        c.arrange(*this);
        breakStore();
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(documents()))
            before[entry.path().filename().string()] = contents(entry.path().string());

        std::string outcome;
        if (c.dropPrivileges) {
            // The app as a user who may read the store but not write its folder.
            auto answer = testsupport::runAsNobody([this] { return openAndReport(); });
            if (!answer) {
                std::printf("skipping \"%s\": changing the user needs root\n", c.name);
                continue;
            }
            outcome = *answer;
        } else {
            outcome = openAndReport();
        }

        if (c.expectedSalvage < 0) {
            // Not a byte of the folder changed; games live in memory.
            std::map<std::string, std::string> after;
            for (const auto& entry : fs::directory_iterator(documents()))
                after[entry.path().filename().string()] = contents(entry.path().string());
            EXPECT_EQ(after, before);
            EXPECT_EQ(outcome,
                      "in memory|failedToMove|VNHGameManagerGamesAreNotSavedNotification|damaged|"
                      "The saved games are damaged and could not be moved aside, so they are kept as they are. You can "
                      "go on playing, but games and results are kept only until the app quits.");
            continue;
        }
        // Moved whole, nothing of it left at the store's name; older copies untouched.
        const std::string target = salvaged(c.expectedSalvage);
        EXPECT_EQ(contents(target), std::string(4096, 'x'));
        for (std::string side : {"-wal", "-shm", "-journal"}) EXPECT_EQ(contents(target + side), side.substr(1)) << side;
        for (const auto& [name, bytes] : before) {
            const std::string path = documents() + "/" + name;
            if (name.rfind("VarnholtData.sqlite", 0) == 0) continue;
            EXPECT_EQ(contents(path), bytes) << name;
        }
        const std::string targetName = target.substr(target.find_last_of('/') + 1);
        EXPECT_EQ(outcome, "store|moved|VNHGameManagerStoreWasSalvagedNotification|" + target + "|" +
                               "The saved games could not be read, so the app started without them. The damaged "
                               "file is kept as “" + targetName + "” in " + documents() + ".");
        expectWorkingStore();
    }
}

// A store that will not open for a passing reason is never moved: the player
// goes on without saving and is told once why.
class StoreFaults : public StoreSalvage {
protected:
    void TearDown() override {
        platform::PersistentStore::setBusyTimeout(5);
        StoreSalvage::TearDown();  // closes the store while the fake disk still exists
    }
    // A store holding one saved game, closed again.
    void storeWithOneGame() {
        storedGame({.uuid = "before"});
        manager()->saveChanges();
        VNHGameManager::resetSharedInstance();
    }
    std::vector<platform::Value> toldNotSaved() {
        loop().drain();
        return told;
    }
    bool salvagedAnything() {
        for (const auto& entry : fs::directory_iterator(documents()))
            if (entry.path().filename().string().rfind("VarnholtDataSalvaged", 0) == 0) return true;
        return false;
    }
    void SetUp() override {
        StoreSalvage::SetUp();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameManagerGamesAreNotSavedNotification, nullptr,
            [this](const platform::Notification& n) { told.push_back(n.userInfo); });
    }
    ~StoreFaults() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    testsupport::FullDisk disk;
    std::vector<platform::Value> told;
};

TEST_F(StoreFaults, AFullDiskAtStartLeavesTheStoreUntouchedAndTellsThePlayerOnce) {
    storeWithOneGame();
    const std::string before = contents(storeFile());
    disk.setFull(true);
    platform::LogCapture capture;
    auto context = manager()->managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_FALSE(manager()->persistentStoreCoordinator());
    EXPECT_FALSE(context->persistentStore());
    EXPECT_TRUE(capture.contains("-[VNHGameManager persistentStoreCoordinator] was not able to open - keeping the file"));
    EXPECT_TRUE(capture.contains("errno 28"));
    EXPECT_FALSE(capture.contains("deleting and reinitializing"));
    EXPECT_EQ(contents(storeFile()), before);
    EXPECT_FALSE(salvagedAnything());

    // Play goes on in memory; saving neither fails loudly nor tells again.
    storedGame({.uuid = "in-memory"});
    manager()->saveChanges();
    manager()->saveChanges();
    EXPECT_TRUE(manager()->persistentGameForUUID("in-memory", 0));
    auto notes = toldNotSaved();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["cause"].stringValue(), "diskFull");
    EXPECT_EQ(notes[0]["title"].stringValue(), "Games Are Not Being Saved");
    EXPECT_NE(notes[0]["message"].stringValue().find("The disk is full"), std::string::npos);
    EXPECT_NE(notes[0]["error"].stringValue().find("errno 28"), std::string::npos);

    disk.setFull(false);
    reopen();
    EXPECT_TRUE(manager()->persistentGameForUUID("before", 0));
}

TEST_F(StoreFaults, AStoreLockedByAnotherProcessIsNeverMoved) {
    storeWithOneGame();
    platform::PersistentStore::setBusyTimeout(0.05);
    {
        testsupport::StoreLockHolder holder(storeFile());
        ASSERT_TRUE(holder.ok());
        platform::LogCapture capture;
        EXPECT_FALSE(manager()->persistentStoreCoordinator());
        EXPECT_TRUE(capture.contains("database is locked"));
        EXPECT_FALSE(salvagedAnything());
        auto notes = toldNotSaved();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]["cause"].stringValue(), "locked");
        EXPECT_NE(notes[0]["message"].stringValue().find("Another copy"), std::string::npos);
    }
    reopen();
    EXPECT_TRUE(manager()->persistentGameForUUID("before", 0));
}

TEST_F(StoreFaults, AFailedSaveIsWrittenByALaterSaveOnceSpaceIsBack) {
    storeWithOneGame();
    ASSERT_TRUE(manager()->persistentStoreCoordinator());
    disk.setFull(true);
    platform::LogCapture capture;
    storedGame({.uuid = "while-full"});
    auto result = addResult("while-full", 0);
    manager()->saveChanges();
    storedGame({.uuid = "still-full"});
    manager()->saveChanges();
    EXPECT_TRUE(capture.contains("Unresolved error Error Domain=ObjectStore"));
    ASSERT_EQ(toldNotSaved().size(), 1u);  // once per cause
    EXPECT_EQ(told[0]["cause"].stringValue(), "diskFull");
    EXPECT_TRUE(result->isInserted());

    disk.setFull(false);
    manager()->saveChanges();
    EXPECT_FALSE(result->isInserted());
    // Full again after a save that worked: the player hears of it again.
    disk.setFull(true);
    storedGame({.uuid = "full-again"});
    manager()->saveChanges();
    EXPECT_EQ(toldNotSaved().size(), 2u);
    disk.setFull(false);

    reopen();  // closing the store gives the pending save one more chance
    for (const char* uuid : {"before", "while-full", "still-full", "full-again"})
        EXPECT_TRUE(manager()->persistentGameForUUID(uuid, 0)) << uuid;
    EXPECT_TRUE(manager()->gameResultForUUID("while-full", 0));
    EXPECT_FALSE(salvagedAnything());
}

// A file system that turns read-only under the running app: the player is
// told that, not that something unknown went wrong, and the move is saved
// once it may be written again.
TEST_F(StoreFaults, AFileSystemTurnedReadOnlyIsToldAsSuch) {
    storeWithOneGame();
    ASSERT_TRUE(manager()->persistentStoreCoordinator());
    disk.setReadOnly(true);
    storedGame({.uuid = "while-read-only"});
    manager()->saveChanges();
    ASSERT_EQ(toldNotSaved().size(), 1u);
    EXPECT_EQ(told[0]["cause"].stringValue(), "readOnly");
    EXPECT_EQ(told[0]["message"].stringValue(),
              "The app is not allowed to write to its folder just now, so your latest moves are not saved yet. "
              "They are saved as soon as it is allowed to again. If you quit before then, they are lost.");
    disk.setReadOnly(false);
    manager()->saveChanges();
    EXPECT_FALSE(manager()->hasUnsavedChanges());
    reopen();
    EXPECT_TRUE(manager()->persistentGameForUUID("while-read-only", 0));
}

// A save that failed is not left for the player's next move to make: the
// manager saves by itself once it can (a retry every few seconds), and when
// the app goes to the background or terminates; the player hears that games
// are not saved, then that they are saved again.
TEST_F(StoreFaults, AFailedSaveIsMadeByItselfOnceItCan) {
    using platform::ui::Application;
    struct Case {
        const char* name;
        std::function<void(StoreFaults&)> trigger;  // with room on the disk again
    };
    const std::vector<Case> cases = {
        {"the retry", [](StoreFaults&) { platform::RunLoop::main().advance(VNHGameManagerSaveRetryInterval); }},
        {"going to the background", [](StoreFaults&) { Application::sharedApplication().enterBackground(); }},
        {"terminating", [](StoreFaults&) { Application::sharedApplication().terminate(); }},
    };
    // The games in the file, as another program reads them.
    auto gamesInTheFile = [this] {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM VNHPersistentGame", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopenHome();
        Application::sharedApplication().resetForTesting();
        storeWithOneGame();
        ASSERT_TRUE(manager()->persistentStoreCoordinator());
        disk.setFull(true);
        storedGame({.uuid = "while-full"});
        manager()->saveChanges();
        EXPECT_TRUE(manager()->hasUnsavedChanges());
        // While the disk stays full the retries fail, without a word more.
        advance(VNHGameManagerSaveRetryInterval * 3);
        EXPECT_TRUE(manager()->hasUnsavedChanges());
        EXPECT_EQ(gamesInTheFile(), 1);

        disk.setFull(false);
        c.trigger(*this);
        EXPECT_FALSE(manager()->hasUnsavedChanges());
        EXPECT_EQ(gamesInTheFile(), 2);
        const auto& toldNow = toldPlayer();
        ASSERT_EQ(toldNow.size(), 2u);
        EXPECT_EQ(toldNow[0].name, VNHGameManagerGamesAreNotSavedNotification);
        EXPECT_EQ(toldNow[0].info["cause"].stringValue(), "diskFull");
        EXPECT_TRUE(toldNow[0].info["retrying"].boolValue());
        EXPECT_EQ(toldNow[1].name, VNHGameManagerGamesAreSavedAgainNotification);
        EXPECT_EQ(toldNow[1].info["message"].stringValue(), "Everything you played in the meantime has now been saved.");
    }
    Application::sharedApplication().resetForTesting();
}

TEST_F(StoreSalvage, AKillDuringASaveLeavesAReadableStore) {
    ASSERT_TRUE(manager()->managedObjectContext());
    VNHGameManager::resetSharedInstance();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps playing and storing games, one save per move.
        close(ready[0]);
        auto manager = VNHGameManager::gameManager();
        if (!manager->managedObjectContext()) _exit(3);
        for (uint32_t seed = 1;; ++seed) {
            auto game = modeltest::dealtGame(seed);
            game->setPersistentGame(manager->insertedPersistentGame());
            for (int move = 0; move < 20; ++move) {
                auto legal = modeltest::legalMoves(*game);
                game->applyGameMove(legal[0], true);
                VNHGameState_storeIntoPersistentGame(*game);
            }
            if (seed == 3) {
                char c = 1;
                if (write(ready[1], &c, 1) != 1) _exit(5);
            }
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(30000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    platform::LogCapture capture;
    auto games = manager()->runningLocalGamesFetchedResultsController()->fetchedObjects();
    EXPECT_FALSE(capture.contains("was not able to open"));
    EXPECT_GE(games.size(), 3u);
    for (const auto& object : games) {
        auto game = VNHGameState_initWithPersistentGame(std::static_pointer_cast<VNHPersistentGame>(object));
        ASSERT_TRUE(game);
        EXPECT_GE(game->playLog().size(), 1u);
    }
}

// The store's file deleted, or another copy put in its place (a clean-up
// tool, a sync tool), while the app runs: the next save notices, nothing this
// run holds is lost, another file at the name is left byte for byte, and the
// player is told in his language where the games are.
TEST_F(StoreSalvage, AStoreFileTakenAwayWhileTheAppRunsLosesNoGame) {
    const struct {
        const char* name;
        bool replaced;    // else deleted (with its side files)
        bool keptBefore;  // a file of an earlier replacement holds the first name
        const char* language;
        const char* kept;  // where the games are afterwards ("" the store's own name)
        const char* message;  // "@" the folder
    } cases[] = {
        {"deleted", false, false, "en", "",
         "The file with your saved games was deleted while you played. The app has written all your games back to "
         "it, so nothing is lost."},
        {"replaced", true, false, "de", "VarnholtDataKept000.sqlite",
         "Eine andere Datei wurde an die Stelle deiner gespeicherten Spiele gelegt, während du gespielt hast "
         "(vielleicht von einem Programm, das Ordner synchronisiert). Diese Datei bleibt, wie sie ist. Bis du die "
         "App beendest, speichert sie deine Spiele mit allem, was du seitdem gespielt hast, in "
         "„VarnholtDataKept000.sqlite“ in @. Beim nächsten Start fügt die App sie zu den Spielen jener anderen Datei hinzu, es geht also "
         "nichts verloren."},
        {"replaced again", true, true, "en", "VarnholtDataKept001.sqlite",
         "A different file was put in place of your saved games while you played (perhaps by a program that syncs "
         "folders). That file is left as it is. From now until you quit, your games, with everything played since, "
         "are saved in “VarnholtDataKept001.sqlite” in @. At its next start the app adds them to the games in that "
         "other file, so nothing is lost."},
    };
    auto games = [this](const std::string& file) {
        auto store = platform::PersistentStore::open(file, manager()->managedObjectModel());
        std::vector<std::string> ids;
        if (!store) return ids;
        for (auto& game : platform::ManagedObjectContext::make(store)->fetch<VNHPersistentGame>(
                 platform::FetchRequest(VNHPersistentGame::kEntityName)))
            ids.push_back(game->uniqueIdentifier());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopenHome();
        platform::Bundle::main().setPreferredLocalizations({c.language});
        storedGame({.uuid = "a"});
        manager()->saveChanges();
        // An older copy of the same games, as another machine would have it
        // (closed first: then the file holds them all).
        VNHGameManager::resetSharedInstance();
        const std::string older = documents() + "/../older.sqlite";
        fs::copy_file(storeFile(), older);
        storedGame({.uuid = "b"});
        manager()->saveChanges();
        // Come while this run had the store open (a kept file that does not
        // read is otherwise met at the start).
        if (c.keptBefore) writeJunk(documents() + "/VarnholtDataKept000.sqlite", "an earlier run's games");

        for (const char* side : {"", "-wal", "-shm"}) fs::remove(storeFile() + side);
        if (c.replaced) fs::rename(older, storeFile());
        const std::string theirs = c.replaced ? contents(storeFile()) : "";
        storedGame({.uuid = "c"});
        platform::LogCapture capture;
        manager()->saveChanges();
        EXPECT_TRUE(capture.contains(std::string("-[VNHGameManager saveChanges] the store file ") + storeFile() +
                                     " was " + (c.replaced ? "replaced by another file" : "deleted")))
            << ::testing::PrintToString(capture.lines());

        const std::string kept = *c.kept ? documents() + "/" + c.kept : storeFile();
        const auto& told = toldPlayer();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].name, VNHGameManagerStoreFileWasTakenAwayNotification);
        EXPECT_EQ(told[0].info["cause"].stringValue(), c.replaced ? "replaced" : "deleted");
        EXPECT_EQ(told[0].info["path"].stringValue(), kept);
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, documents());
        EXPECT_EQ(told[0].info["message"].stringValue(), message);
        // Saves go on where the games are now.
        storedGame({.uuid = "d"});
        manager()->saveChanges();
        VNHGameManager::resetSharedInstance();

        EXPECT_EQ(games(kept), (std::vector<std::string>{"a", "b", "c", "d"}));
        if (c.replaced) {
            EXPECT_EQ(contents(storeFile()), theirs);
            EXPECT_EQ(games(storeFile()), std::vector<std::string>{"a"});
        }
        if (c.keptBefore) {
            EXPECT_EQ(contents(documents() + "/VarnholtDataKept000.sqlite"), "an earlier run's games");
        }
        EXPECT_EQ(toldPlayer().size(), 1u);  // told once
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// A stored object of any entity, written attribute by attribute (not saved).
std::shared_ptr<platform::ManagedObject> insertObject(platform::ManagedObjectContext& context, const char* entity,
                                                      const std::map<std::string, platform::Value>& values) {
    auto object = context.insertNewObject(entity);
    for (const auto& [key, value] : values) object->setValueForKey(key, value);
    return object;
}

// The objects of the entity as "<key>=<attribute>" texts, sorted.
std::vector<std::string> storedAs(platform::ManagedObjectContext& context, const char* entity, const std::string& key,
                                  const std::string& attribute) {
    std::vector<std::string> out;
    const auto objects = context.executeFetchRequest(platform::FetchRequest(entity));
    for (const auto& object : objects.value_or(std::vector<std::shared_ptr<platform::ManagedObject>>{}))
        out.push_back(object->valueForKey(key).stringValue() + "=" + object->valueForKey(attribute).description());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::shared_ptr<platform::ManagedObject>> storedGames(platform::ManagedObjectContext& context) {
    return context.executeFetchRequest(platform::FetchRequest(VNHPersistentGame::kEntityName)).value_or(
        std::vector<std::shared_ptr<platform::ManagedObject>>{});
}

// Games kept apart by a run whose store was replaced come back at the next
// start into the store it opens: what that store lacks comes in (games,
// results, players, statistics); of a game both have, the one moved on
// further stands; of statistics, those that cover more games, at the higher
// level. The kept file goes once that is saved, and the player is told in
// his language. A kept file that does not read stays as it is, the player is
// told so, and the next start tries again.
TEST_F(StoreSalvage, GamesKeptApartComeBackIntoTheStoreOfTheNextStart) {
    using platform::Value;
    const std::string theirs = homePath() + "/theirs.sqlite";
    const std::string kept = documents() + "/VarnholtDataKept000.sqlite";
    auto stats = [](int64_t wins, int64_t level) {
        return std::map<std::string, Value>{{"localPlayerID", Value("ME:1")}, {"playerID", Value("ME:1")},
                                            {"totalWin", Value(wins)},        {"currentLevel", Value(level)}};
    };
    auto pairing = [](int64_t wins) {
        return std::map<std::string, Value>{
            {"myPlayerID", Value("ME:1")}, {"opponentPlayerID", Value("AI:M2")}, {"totalWin", Value(wins)}};
    };
    // The other machine's store: two games this one also has, one of its own.
    storedGame({.uuid = "both", .lastMove = 100});
    storedGame({.uuid = "moved-on-there", .lastMove = 400});
    storedGame({.uuid = "theirs-only", .lastMove = 50});
    insertObject(*manager()->managedObjectContext(), "VNHPlayerStats", stats(2, 4));
    insertObject(*manager()->managedObjectContext(), "VNHPairingStats", pairing(10));
    manager()->saveChanges();
    VNHGameManager::resetSharedInstance();
    ASSERT_TRUE(platform::PersistentStore::moveStoreFiles(storeFile(), theirs));
    // This run's games, kept apart when the other store took the name.
    storedGame({.uuid = "both", .lastMove = 300});
    storedGame({.uuid = "moved-on-there", .lastMove = 200});
    storedGame({.uuid = "mine", .lastMove = 250});
    addResult("mine", 0)->setValueForKey("localScore", Value(int64_t(42)));
    insertObject(*manager()->managedObjectContext(), "VNHPlayerStats", stats(5, 3));
    insertObject(*manager()->managedObjectContext(), "VNHPairingStats", pairing(3));
    insertObject(*manager()->managedObjectContext(), "VNHPlayer", {{"playerID", Value("G:7")}, {"name", Value("Ann")}});
    manager()->saveChanges();
    VNHGameManager::resetSharedInstance();
    ASSERT_TRUE(platform::PersistentStore::moveStoreFiles(storeFile(), kept));
    ASSERT_TRUE(platform::PersistentStore::moveStoreFiles(theirs, storeFile()));
    const std::string keptCopy = homePath() + "/kept-copy.sqlite";
    fs::copy_file(kept, keptCopy);

    platform::Bundle::main().setPreferredLocalizations({"en"});
    auto& context = *manager()->managedObjectContext();
    const std::vector<std::string> games = {"both=300", "mine=250", "moved-on-there=400", "theirs-only=50"};
    auto lastMoves = [&] {
        std::vector<std::string> out;
        for (const auto& game : storedGames(*manager()->managedObjectContext()))
            out.push_back(game->valueForKey("uniqueIdentifier").stringValue() + "=" +
                          std::to_string(int(game->valueForKey("lastMoveDate").asDate()->secondsSince1970)));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(lastMoves(), games);
    EXPECT_EQ(storedAs(context, "VNHGameResult", "gameUniqueIdentifier", "localScore"),
              std::vector<std::string>{"mine=42"});
    EXPECT_EQ(storedAs(context, "VNHPlayerStats", "playerID", "totalWin"), std::vector<std::string>{"ME:1=5"});
    EXPECT_EQ(storedAs(context, "VNHPlayerStats", "playerID", "currentLevel"), std::vector<std::string>{"ME:1=4"});
    EXPECT_EQ(storedAs(context, "VNHPairingStats", "opponentPlayerID", "totalWin"), std::vector<std::string>{"AI:M2=10"});
    EXPECT_EQ(storedAs(context, "VNHPlayer", "playerID", "name"), std::vector<std::string>{"G:7=Ann"});
    EXPECT_FALSE(context.hasChanges()) << "saved at once";
    for (const auto& part : platform::PersistentStore::storeFiles(kept)) EXPECT_FALSE(fs::exists(part)) << part;
    ASSERT_EQ(toldPlayer().size(), 1u);
    EXPECT_EQ(toldPlayer()[0].name, VNHGameManagerKeptGamesWereBroughtBackNotification);
    EXPECT_EQ(toldPlayer()[0].info["title"].stringValue(), "Your Games Are Back");
    EXPECT_EQ(toldPlayer()[0].info["message"].stringValue(),
              "When another file took the place of your saved games, the app kept your games apart, in a file of "
              "their own in " + documents() + ". They are back among your saved games now, with their statistics, "
              "and the app has removed that file.");
    // The same file once more changes nothing.
    size_t again = 99;
    platform::Error error;
    ASSERT_TRUE(VNHBringBackKeptGames(keptCopy, manager()->managedObjectModel(), context, &again, &error));
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(context.hasChanges());

    // A kept file that does not read as a store: the store opens without it,
    // it stays byte for byte. A database of something else under the name is
    // not made into an empty store, brought back as nothing and removed.
    const std::string otherDatabase = homePath() + "/other.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(otherDatabase.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::pair<const char*, std::string> unreadable[] = {
        {"not a database", std::string(4096, 'k')},
        {"a database of something else", contents(otherDatabase)},
        {"an empty file", ""},
    };
    platform::Bundle::main().setPreferredLocalizations({"de"});
    for (const auto& [name, bytes] : unreadable) {
        SCOPED_TRACE(name);
        notices.clear();
        VNHGameManager::resetSharedInstance();
        writeJunk(kept, bytes);
        EXPECT_EQ(lastMoves(), games);
        EXPECT_EQ(contents(kept), bytes);
        ASSERT_EQ(toldPlayer().size(), 1u);
        EXPECT_EQ(toldPlayer()[0].info["title"].stringValue(), "Aufbewahrte Spiele noch nicht zurückgeholt");
        EXPECT_EQ(toldPlayer()[0].info["message"].stringValue(),
                  "Die App kann die Spiele nicht lesen, die sie getrennt in „VarnholtDataKept000.sqlite“ in " +
                      documents() +
                      " aufbewahrt hat; sie sind also noch nicht bei deinen gespeicherten Spielen. Die Datei bleibt, "
                      "wo sie ist, und die App versucht es beim nächsten Start wieder. Kommt diese Meldung bei jedem Start, "
                      "verschiebe die Datei in einen anderen Ordner: Dann versucht die App es nicht mehr.");
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// --- Games from matches ---

class MatchGames : public GameManager {
protected:
    std::shared_ptr<modeltest::FakeGameMatch> match(const std::string& uuid, uint16_t rematchID = 0) {
        auto m = std::make_shared<modeltest::FakeGameMatch>();
        m->uuid = uuid;
        m->data = platform::Bytes(27, 0);
        m->data[25] = uint8_t(rematchID >> 8);
        m->data[26] = uint8_t(rematchID);
        return m;
    }
    // States made from a match: an online game of that identifier from the seed.
    void matchesDealSeed(uint32_t seed, uint16_t rematchID = 0) {
        gameCenter->makeState = [this, seed, rematchID](const std::shared_ptr<VNHGameMatch>& m) {
            ++statesMade;
            auto game = playedGame(seed, 2, GameTypeOnline);
            game->setUUID(m->matchUUID());
            game->setRematchID(rematchID);
            game->setMatch(m);
            return game;
        };
    }
    std::shared_ptr<VNHPersistentGame> storedOnline(const std::string& uuid, uint32_t seed, uint16_t rematchID = 0) {
        auto game = playedGame(seed, 2, GameTypeOnline);
        game->setUUID(uuid);
        game->setRematchID(rematchID);
        return store(game);
    }
    int statesMade = 0;
};

TEST_F(MatchGames, AMatchWhoseStatusIsNotKnownYetIsIgnored) {
    auto m = match("unknown-status");
    gameCenter->statuses[m.get()] = GameMatchStatusUnknown;
    matchesDealSeed(1);
    platform::LogCapture capture;
    EXPECT_FALSE(manager()->runningGameStateForMatch(m));
    EXPECT_TRUE(capture.contains("early exit: unknown-status"));
    EXPECT_EQ(statesMade, 0);
    EXPECT_FALSE(manager()->persistentGameForUUID("unknown-status", 0));
}

TEST_F(MatchGames, ANewMatchIsStoredAndTheSameMatchFindsItAgain) {
    auto m = match("new-match");
    matchesDealSeed(7);
    auto state = manager()->runningGameStateForMatch(m);
    ASSERT_TRUE(state);
    auto stored = manager()->persistentGameForUUID("new-match", 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->gameType(), GameTypeOnline);
    EXPECT_EQ(uuids(manager()->runningOnlineGamesFetchedResultsController()), std::vector<std::string>{"new-match"});

    auto again = manager()->runningGameStateForMatch(m);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->persistentGame(), stored);
    EXPECT_EQ(statesMade, 1);
}

TEST_F(MatchGames, AMatchTheLocalPlayerLeftIsQuitInsteadOfStoredAgain) {
    addResult("left", 0, GameResultTypeLocalPlayerLeft);
    auto m = match("left");
    matchesDealSeed(1);
    EXPECT_FALSE(manager()->runningGameStateForMatch(m));
    EXPECT_EQ(m->quits, 1);
    EXPECT_EQ(statesMade, 0);

    // A match that cannot be read is quit as well.
    auto unreadable = match("unreadable");
    gameCenter->makeState = nullptr;
    EXPECT_FALSE(manager()->runningGameStateForMatch(unreadable));
    EXPECT_EQ(unreadable->quits, 1);
}

TEST_F(MatchGames, UpdatesOfACachedMatchAreHandledLaterOnTheMainThread) {
    ASSERT_TRUE(manager());  // observing from its start
    auto m = match("pushed");
    matchesDealSeed(3);
    platform::NotificationCenter::defaultCenter().post(
        VNHGameCenterManagerDidUpdateCachedMatchNotification, gameCenter->notificationSender(),
        platform::Value(platform::Dictionary{{"match", platform::Value::object(std::shared_ptr<VNHGameMatch>(m))}}));
    EXPECT_FALSE(manager()->persistentGameForUUID("pushed", 0));
    loop().drain();
    EXPECT_TRUE(manager()->persistentGameForUUID("pushed", 0));

    // A match where one player left and that is not stored is quit.
    auto gone = match("gone");
    gone->state = MatchStateOnePlayerLeft;
    manager()->handleTurnBasedMatchDidUpdate(
        {VNHGameCenterManagerDidUpdateCachedMatchNotification, nullptr,
         platform::Value(platform::Dictionary{{"match", platform::Value::object(std::shared_ptr<VNHGameMatch>(gone))}})});
    loop().drain();
    EXPECT_EQ(gone->quits, 1);
}

TEST_F(MatchGames, ReconciliationKeepsTheDuplicateThatFitsTheMatchAndDropsTheOther) {
    auto fits = storedOnline("dup", 11);
    auto other = storedOnline("dup", 12);
    auto m = match("dup");
    matchesDealSeed(11);
    manager()->handleTurnBasedMatches({m});
    // The dropped one is deleted and saved: it belongs to no context any more.
    EXPECT_TRUE(fits->managedObjectContext());
    EXPECT_FALSE(other->managedObjectContext());
    EXPECT_TRUE(gameCenter->removed.empty());
    EXPECT_EQ(uuids(manager()->runningOnlineGamesFetchedResultsController()), std::vector<std::string>{"dup"});
}

TEST_F(MatchGames, ReconciliationLeavesDuplicatesAloneWithoutMatchDataOrWithAnotherRematch) {
    auto a = storedOnline("dup", 11);
    auto b = storedOnline("dup", 12);
    auto empty = match("dup");
    empty->data.clear();
    matchesDealSeed(11);
    manager()->handleTurnBasedMatches({empty});
    EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());

    auto later = match("dup", 4);  // neither stored game has rematch id 4
    manager()->handleTurnBasedMatches({later});
    EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(statesMade, 0);
}

TEST_F(MatchGames, ReconciliationStoresNewMatchesAndRemovesGamesWhoseMatchIsGone) {
    // Identifiers travel in the record as UUID bytes: these must be UUIDs.
    const std::string vanished = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string kept = "aaaaaaaa-0000-4000-8000-000000000002";
    const std::string fresh = "aaaaaaaa-0000-4000-8000-000000000003";
    storedOnline(vanished, 5);
    auto keptGame = storedOnline(kept, 6);
    auto keptMatch = match(kept);
    auto freshMatch = match(fresh);
    auto left = match("left-unknown");
    left->state = MatchStateOnePlayerLeft;
    matchesDealSeed(9);
    manager()->handleTurnBasedMatches({keptMatch, freshMatch, left});
    manager()->saveChanges();

    EXPECT_EQ(gameCenter->removed, std::vector<std::string>{vanished});
    EXPECT_FALSE(manager()->persistentGameForUUID(vanished, 0));
    EXPECT_TRUE(manager()->persistentGameForUUID(fresh, 0));
    EXPECT_FALSE(keptGame->isDeleted());
    EXPECT_EQ(left->quits, 1);
    EXPECT_EQ(statesMade, 1);  // only the fresh match needed a game
}

// The lists follow the saved store: a game whose match is gone, or a
// duplicate dropped, leaves them with the reconciliation itself, not with
// whatever is saved next.
TEST_F(MatchGames, ReconciliationTakesTheGamesItRemovesOffTheListsAtOnce) {
    const std::string vanished = "aaaaaaaa-0000-4000-8000-000000000011";
    storedOnline(vanished, 5);
    storedOnline("dup", 11);
    storedOnline("dup", 12);
    manager()->saveChanges();
    auto running = manager()->runningOnlineGamesFetchedResultsController();
    ASSERT_EQ(uuids(running).size(), 3u);
    matchesDealSeed(11);
    manager()->handleTurnBasedMatches({match("dup")});
    EXPECT_EQ(uuids(running), std::vector<std::string>{"dup"});
}

TEST_F(MatchGames, ReconciliationFromAnotherThreadRunsOnTheMainThread) {
    auto fresh = match("from-queue");
    matchesDealSeed(9);
    // The shared manager is fetched on the main thread; only the hand-over
    // comes from the worker.
    auto games = manager();
    std::thread worker([&] { games->handleTurnBasedMatches({fresh}); });
    worker.join();
    EXPECT_FALSE(manager()->persistentGameForUUID("from-queue", 0));
    loop().drain();
    EXPECT_TRUE(manager()->persistentGameForUUID("from-queue", 0));
}

}  // namespace

// --- New games and the running game against a player ---

namespace {

class NewGames : public GameManager {
protected:
    std::shared_ptr<VNHPlayer> player(const std::string& id) {
        return VNHPlayerManager::playerManager()->playerForPlayerID(id);
    }
};

TEST_F(NewGames, AComputerGameIsDealtStoredAndSavedAgainstThePersona) {
    auto persona = player("AI:M2");
    ASSERT_TRUE(persona);
    auto game = manager()->persistentGameStateForNewAIGameAgainst(persona);
    ASSERT_TRUE(game);
    ASSERT_TRUE(game->persistentGame());
    EXPECT_FALSE(game->persistentGame()->isInserted());
    EXPECT_EQ(game->opponentGamePlayer()->player(), persona);
    EXPECT_EQ(game->myGamePlayer()->playerID(), "ME:1");
    EXPECT_EQ(game->drawPile().size(), 44u);
    EXPECT_EQ(manager()->existingRunningGameAgainstPlayer(persona), game->persistentGame());
    EXPECT_EQ(manager()->yourTurnGameCount(), 1u);
}

TEST_F(NewGames, ASecondTutorialReplacesAnUnfinishedOne) {
    auto first = manager()->persistentGameStateForNewTutorialType(TutorialTypeRead);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mersenneSeed(), VNHGameManagerTutorialSeed);
    EXPECT_EQ(first->tutorialType(), TutorialTypeRead);
    EXPECT_EQ(first->opponentGamePlayer()->playerID(), "AI:1");
    EXPECT_TRUE(first->persistentGame()->mightBeTutorialGame());
    // An ordinary game against the same persona is no tutorial and stays.
    advance(10);
    auto ordinary = manager()->persistentGameStateForNewAIGameAgainst(player("AI:1"));

    advance(10);
    auto second = manager()->persistentGameStateForNewTutorialType(TutorialTypeListen);
    ASSERT_TRUE(second);
    EXPECT_FALSE(first->persistentGame()->managedObjectContext());  // deleted and saved
    EXPECT_EQ(uuids(manager()->runningLocalGamesFetchedResultsController()).size(), 2u);
    EXPECT_TRUE(manager()->persistentGameForUUID(second->UUID(), 0));
    EXPECT_TRUE(manager()->persistentGameForUUID(ordinary->UUID(), 0));
    // Every tutorial deals the same cards.
    EXPECT_EQ(modeltest::identifiers(second->myGamePlayer()->handCards()), "b2 b9 b5 wA r8 bA g6 r3");

    // The new-game screen continues the ordinary game, never the newer tutorial.
    EXPECT_EQ(uuids(manager()->runningLocalGamesFetchedResultsController()).front(), second->UUID());
    EXPECT_EQ(manager()->existingRunningGameAgainstPlayer(player("AI:1")), ordinary->persistentGame());
}

TEST_F(NewGames, TheRunningGameAgainstAPlayerIsHisNewestOpenOne) {
    auto persona = player("AI:T1");
    EXPECT_FALSE(manager()->existingRunningGameAgainstPlayer(persona));
    auto closed = manager()->persistentGameStateForNewAIGameAgainst(persona);
    closed->setRematchState(RematchStateClosed);
    VNHGameState_storeIntoPersistentGame(*closed);
    EXPECT_FALSE(manager()->existingRunningGameAgainstPlayer(persona));

    // Online: the stored games of the running online list, by opponent id.
    storedGame({.uuid = "with-g1", .opponentPlayerID = "G:1", .gameType = 1});
    manager()->saveChanges();
    auto person = VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID("G:1");
    ASSERT_TRUE(person);
    ASSERT_TRUE(manager()->existingRunningGameAgainstPlayer(person));
    EXPECT_EQ(manager()->existingRunningGameAgainstPlayer(person)->uniqueIdentifier(), "with-g1");
    // The auto-match placeholder never has one.
    storedGame({.uuid = "random", .opponentPlayerID = "G:RANDOM", .gameType = 2});
    manager()->saveChanges();
    EXPECT_FALSE(manager()->existingRunningGameAgainstPlayer(player("G:RANDOM")));
}

}  // namespace
