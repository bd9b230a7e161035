/*
 * Tests how player records are created, found and refreshed, and how they reach the game model.
 * The manager works on the main thread, yet computer players and notifications come from other
 * threads, so several tests call it from a worker while the main loop runs. Many tests save and
 * reopen the store, because names, photos and behaviour objects are set up again when records are
 * read back. The sign-in state is a fake that tests change directly, and it decides which record
 * counts as the local player.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PlayerTestSupport.h"
#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "players/VNHStoredPlayerDirectory.h"

using playertest::FakeCachedPlayer;
using playertest::PlayerTest;

namespace {

// Turns records into ids so that a failed comparison prints readable text. A null record becomes
// "(none)", which lets tables expect a missing player.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<VNHPlayer>>& players) {
    std::vector<std::string> ids;
    for (const auto& player : players) ids.push_back(player ? player->playerID() : "(none)");
    return ids;
}

// Runs the block on a new thread while the main loop serves, and waits for it.
template <class Block>
void onWorkerThread(Block block) {
    // Written by the worker and polled by the main thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        block();
        done = true;
    });
    // The main thread must keep serving its loop here: work that the block hands over to it would
    // otherwise wait for a thread that is itself waiting.
    platform::RunLoop::main().runUntil([&] { return done.load(); }, 30.0);
    // The thread uses locals of this function and of the caller by reference, so it has to end
    // before they go out of scope. Joining also makes its results visible to the main thread.
    worker.join();
}

class PlayerManager : public PlayerTest {};

// --- Start ---

TEST_F(PlayerManager, StartCreatesPersonasTheOfflinePlayerAndTheAutoMatchPlaceholderAndSaves) {
    auto manager = players();
    EXPECT_EQ(idsOf(manager->orderedComputerPlayers()), (std::vector<std::string>{"AI:1", "AI:M2", "AI:M1", "AI:T1"}));
    // Everything created at the start has been saved, so nothing is left pending.
    EXPECT_FALSE(context()->hasChanges());
    // Four personas, the offline player and the auto-match placeholder make 6 records.
    EXPECT_EQ(all<VNHPlayer>(VNHPlayer::kEntityName).size(), 6u);

    auto me = manager->playerForPlayerID("ME:1");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name(), platform::Bundle::main().localizedString("LOCAL_PLAYER_NAME"));
    EXPECT_EQ(me->currentLevel(), 1);
    EXPECT_EQ(me->currentSkill(), 0.0);
    auto random = manager->randomOnlineOpponentPlayer();
    ASSERT_TRUE(random);
    EXPECT_EQ(random->playerID(), "G:RANDOM");
    EXPECT_EQ(random->name(), platform::Bundle::main().localizedString("G:RANDOM"));
    EXPECT_EQ(random->ensuredAvatarImage(), "AvatarOnlineOpponentUnkown.png");
    EXPECT_FALSE(random->isAI());
    EXPECT_TRUE(random->isRandomOnlineOpponent());
    // The personas' statistics are written when first asked for, not at start.
    EXPECT_TRUE(statsRecords("ME:1", "AI:M1").empty());
}

// The offline player is "You" in the language of each start: a home first
// started in German and then in English says "You", not "Du".
TEST_F(PlayerManager, TheOfflinePlayerIsNamedInTheLanguageOfEachStart) {
    // Resets the language from a destructor, so that it also happens when an ASSERT leaves the
    // test early.
    struct Language {
        ~Language() { platform::Bundle::main().setPreferredLocalizations({}); }
    } reset;
    platform::Bundle::main().setPreferredLocalizations({"de"});
    ASSERT_TRUE(players()->playerForPlayerID("ME:1"));
    EXPECT_EQ(players()->playerForPlayerID("ME:1")->name(), "Du");
    platform::Bundle::main().setPreferredLocalizations({"en"});
    // The name is chosen when the manager starts, so the store is opened again to let the new
    // language take effect.
    reopen();
    ASSERT_TRUE(players()->playerForPlayerID("ME:1"));
    EXPECT_EQ(players()->playerForPlayerID("ME:1")->name(), "You");
    EXPECT_EQ(players()->randomOnlineOpponentPlayer()->name(), "Auto-Match");
}

TEST_F(PlayerManager, SecondStartOnTheSameStoreCreatesNothingAndKeepsTheOrder) {
    players();
    reopen();
    // Still the 6 records of the first start: existing ones are found again and not inserted
    // twice.
    EXPECT_EQ(all<VNHPlayer>(VNHPlayer::kEntityName).size(), 6u);
    EXPECT_EQ(idsOf(players()->orderedComputerPlayers()), (std::vector<std::string>{"AI:1", "AI:M2", "AI:M1", "AI:T1"}));
    // The same record objects for the manager's life.
    EXPECT_EQ(players()->orderedComputerPlayers()[2], players()->playerForPlayerID("AI:M1"));
}

TEST_F(PlayerManager, ComputerRecordsReadBackGetTheirPersonasNameAvatarAndBehaviour) {
    players();
    // The stored name differs on purpose from the localized one expected below, which shows that
    // reading a computer record replaces it.
    insertPlayer("AI:X9", "Somebody");  // any other computer id
    save();
    reopen();
    struct Case {
        const char* id;
        const char* avatar;
        const char* level;
    };
    // The levels are those of the statistics defaults. An id that belongs to none of the four
    // personas gets the servant's picture and starts at level 1.
    const Case cases[] = {
        {"AI:1", "AvatarServant_128.png", "2"},   {"AI:M2", "AvatarKorvel_AI2.png", "5"},
        {"AI:M1", "AvatarKorvel_AI1.png", "9"},   {"AI:T1", "AvatarOsgar_AI1.png", "11"},
        {"AI:X9", "AvatarServant_128.png", "1"},
    };
    const auto& registry = VNHComputerPlayerBehaviourRegistry::shared();
    for (const auto& c : cases) {
        auto player = players()->playerForPlayerID(c.id);
        ASSERT_TRUE(player) << c.id;
        EXPECT_EQ(player->name(), platform::Bundle::main().localizedString(c.id)) << c.id;
        EXPECT_EQ(player->ensuredAvatarImage(), c.avatar) << c.id;
        ASSERT_TRUE(player->isAI()) << c.id;
        // The persona's own class once it is built; the base behaviour until then.
        const std::string wanted = VNHComputerPlayerBehaviourRegistry::behaviourClassNameForPlayerID(c.id);
        // The expectation follows the registry, so the test holds whether or not a persona's own
        // class is registered.
        const std::string expected = registry.isRegistered(wanted) ? wanted : "VNHComputerPlayerBehaviour";
        EXPECT_EQ(player->computerPlayerBehaviourObject()->behaviourClassName(), expected) << c.id;
        EXPECT_EQ(std::to_string(player->currentLevel()), c.level) << c.id;
    }
    EXPECT_EQ(players()->playerForPlayerID("AI:1")->computerPlayerBehaviourObject()->behaviourClassName(),
              "VNHComputerPlayerBehaviour");
}

TEST_F(PlayerManager, EachSaveGivesAComputerRecordANewBehaviourObject) {
    auto persona = players()->playerForPlayerID("AI:M2");
    auto before = persona->computerPlayerBehaviour();
    // The field itself does not matter; the save needs a change to this record.
    persona->setTwitterUserName("halvik");
    save();
    // Checked before the comparison, since a missing behaviour would also differ from the old one.
    EXPECT_TRUE(persona->computerPlayerBehaviour());
    EXPECT_NE(persona->computerPlayerBehaviour(), before);
}

// --- Player ids ---

TEST_F(PlayerManager, GameCenterIDFollowsTheIdsForm) {
    struct Case {
        const char* id;
        std::optional<std::string> gameCenterID;
    };
    // Ids of computer players and the offline player have no Game Center id. The leading L is
    // dropped only in front of "G:", so "LG:77" becomes "G:77" while "L:7", "L" and the empty id
    // come back unchanged.
    const Case cases[] = {
        {"AI:T1", std::nullopt}, {"ME:1", std::nullopt}, {"G:RANDOM", "G:RANDOM"}, {"G:77", "G:77"},
        {"LG:77", "G:77"},       {"L:7", "L:7"},         {"L", "L"},               {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(VNHPlayer::gameCenterPlayerIDForPlayerID(c.id), c.gameCenterID) << c.id;
}

// A signed-in person can have two records: the bare Game Center id for online play and the same id
// with an L in front for local play.
TEST_F(PlayerManager, LocalPlayerFollowsSignInThenTheRememberedPlayerThenTheOfflinePlayer) {
    players();
    insertPlayer("LG:7");
    insertPlayer("G:7");
    insertPlayer("G:8");
    save();

    struct Case {
        const char* what;
        bool authenticated;
        const char* localID;
        const char* mostRecent;
        const char* localPlayerID;
        const char* myPlayer;
        const char* myGameCenterPlayer;
    };
    // The last row shows that the id and the records can differ. G:9 is signed in and gives the
    // local id, but has no records, so both lookups go on to the remembered G:7 and find LG:7 and
    // G:7. With G:8 signed in there is no LG:8, so myPlayer falls back to ME:1.
    const Case cases[] = {
        {"nobody ever signed in", false, "", "", "ME:1", "ME:1", "(none)"},
        {"signed in, both records", true, "G:7", "G:7", "G:7", "LG:7", "G:7"},
        {"remembered, not signed in", false, "", "G:7", "G:7", "LG:7", "G:7"},
        {"signed in without an L record", true, "G:8", "G:8", "G:8", "ME:1", "G:8"},
        {"signed in, no records at all", true, "G:9", "G:9", "G:9", "ME:1", "(none)"},
        {"signed in as a new player, another remembered", true, "G:9", "G:7", "G:9", "LG:7", "G:7"},
    };
    for (const auto& c : cases) {
        signIn->authenticated = c.authenticated;
        signIn->localID = c.localID;
        signIn->mostRecent = c.mostRecent;
        EXPECT_EQ(VNHPlayerManager::localPlayerID(), c.localPlayerID) << c.what;
        // Wrapping the single player in a list lets idsOf show a missing one as "(none)".
        EXPECT_EQ(idsOf({players()->myPlayer()}), std::vector<std::string>{c.myPlayer}) << c.what;
        EXPECT_EQ(idsOf({players()->myGameCenterPlayer()}), std::vector<std::string>{c.myGameCenterPlayer}) << c.what;
    }
}

TEST_F(PlayerManager, BothRecordsOfTheSignedInPlayerAreMe) {
    players();
    auto local = insertPlayer("LG:7");
    auto online = insertPlayer("G:7");
    auto other = insertPlayer("G:8");
    auto persona = players()->playerForPlayerID("AI:1");
    auto me = players()->playerForPlayerID("ME:1");

    EXPECT_TRUE(me->isMe());
    EXPECT_FALSE(local->isMe());
    EXPECT_FALSE(online->isMe());

    signIn->signIn("G:7");
    EXPECT_TRUE(local->isMe());
    EXPECT_TRUE(online->isMe());
    EXPECT_FALSE(other->isMe());
    EXPECT_FALSE(persona->isMe());
    // The offline player stays "me" after somebody has signed in.
    EXPECT_TRUE(me->isMe());
    EXPECT_TRUE(online->isOnlinePlayer());
    // The local record shares the person but not the role: only the bare id counts as an online
    // player.
    EXPECT_FALSE(local->isOnlinePlayer());

    // Remembered only: still me.
    signIn->authenticated = false;
    // Clearing the id as well leaves the remembered player as the one source for who is "me".
    signIn->localID.clear();
    EXPECT_TRUE(local->isMe());
}

// --- Lookups ---

TEST_F(PlayerManager, LookupFromAWorkerThreadGivesTheSameRecordAsOnTheMainThread) {
    auto manager = players();
    auto onMain = manager->playerForPlayerID("AI:M1");
    std::shared_ptr<VNHPlayer> fromWorker, missing;
    std::string nameOnWorker;
    bool behaviourOnWorker = false;
    onWorkerThread([&] {
        fromWorker = manager->playerForPlayerID("AI:M1");
        // An unknown id gives null on the worker too, and no record is made for it.
        missing = manager->playerForPlayerID("AI:NOBODY");
        // What the computer players read while the turn loop waits.
        nameOnWorker = fromWorker->name();
        behaviourOnWorker = fromWorker->computerPlayerBehaviour() != nullptr;
    });
    // Compares pointers, so both threads must get the same object and not an equal copy.
    EXPECT_EQ(fromWorker, onMain);
    EXPECT_FALSE(missing);
    EXPECT_EQ(nameOnWorker, onMain->name());
    EXPECT_TRUE(behaviourOnWorker);
}

TEST_F(PlayerManager, FirstUseFromAWorkerThreadStartsTheManagerOnTheMainThread) {
    std::shared_ptr<VNHPlayer> persona;
    // No earlier line asks for the manager, so its start is triggered from the worker while the
    // main loop is being served.
    onWorkerThread([&] { persona = VNHPlayerManager::playerManager()->playerForPlayerID("AI:T1"); });
    ASSERT_TRUE(persona);
    EXPECT_TRUE(persona->isAI());
    // The start that the worker set off has saved its new records as well.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(PlayerManager, DuplicateRecordsAreLoggedAndTheFirstIsUsed) {
    auto first = insertPlayer("G:5", "first");
    insertPlayer("G:5", "second");
    save();
    // Capturing begins before the manager is first used, so a warning logged during the start or
    // the lookup is caught.
    platform::LogCapture log;
    EXPECT_EQ(players()->playerForPlayerID("G:5"), first);
    EXPECT_TRUE(log.contains("-[VNHPlayerManager playerForPlayerID:] warning, found 2 objects for playerIdentifier:G:5"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(PlayerManager, ANewStoreStartsANewManager) {
    auto before = players();
    auto persona = before->playerForPlayerID("AI:1");
    // Replaces the store, after which the next request has to build a new player manager instead
    // of returning one tied to the old context.
    VNHGameManager::resetSharedInstance();
    auto after = players();
    EXPECT_NE(after, before);
    auto again = after->playerForPlayerID("AI:1");
    ASSERT_TRUE(again);
    EXPECT_NE(again, persona);
    // The record must live in the new context; one from the old store would not be saved with it.
    EXPECT_EQ(again->managedObjectContext(), context());
}

// --- Records of Game Center players ---

TEST_F(PlayerManager, CachedPlayerFactoriesMakeOrRefreshBothRecords) {
    players();
    FakeCachedPlayer anna("G:7", "Anna", "/photos/g7.jpg");
    // Both factories take the same cached player: this one puts an L in front of its id, the next
    // uses the id as it is.
    auto local = VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(anna);
    auto online = VNHPlayerManager::playerWithDWKGKCachedPlayer(anna);
    ASSERT_TRUE(local && online);
    EXPECT_EQ(local->playerID(), "LG:7");
    EXPECT_EQ(online->playerID(), "G:7");
    for (const auto& player : {local, online}) {
        EXPECT_EQ(player->name(), "Anna");
        EXPECT_EQ(player->avatarImage(), "/photos/g7.jpg");
    }
    save();

    FakeCachedPlayer renamed("G:7", "Anna B.", "/photos/g7-new.jpg");
    // The id is already known, so the existing records are returned with the new name and photo
    // instead of further ones being inserted.
    EXPECT_EQ(VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(renamed), local);
    EXPECT_EQ(VNHPlayerManager::playerWithDWKGKCachedPlayer(renamed), online);
    EXPECT_EQ(local->name(), "Anna B.");
    EXPECT_EQ(online->avatarImage(), "/photos/g7-new.jpg");
    // The 6 records of the start plus the local and the online one.
    EXPECT_EQ(all<VNHPlayer>(VNHPlayer::kEntityName).size(), 8u);
}

TEST_F(PlayerManager, IntermediatePlayerIsAPlaceholderUntilTheRealOneIsKnown) {
    players();
    auto player = VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID("G:42");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name(), platform::Bundle::main().localizedString("PLAYER_MANAGER_UNKOWN_GC_PLAYER_NAME"));
    EXPECT_EQ(player->avatarImage(), "AvatarOnlineOpponentUnkown.png");
    // Stands for the real name arriving later. The second call must return the same record and not
    // put the placeholder name back.
    player->setName("Known");
    EXPECT_EQ(VNHPlayerManager::intermediateGameCenterPlayerWithGameCenterID("G:42"), player);
    EXPECT_EQ(player->name(), "Known");
}

TEST_F(PlayerManager, TransientsTakeTheCachedPhotoOfAGameCenterPlayer) {
    players();
    // One cached player serves two records, because LG:7 looks up its photo under G:7. G:8 has no
    // cached entry and keeps the default picture.
    gameCenter->cached["G:7"] = std::make_shared<FakeCachedPlayer>("G:7", "Anna", "/photos/g7.jpg");
    insertPlayer("LG:7");
    insertPlayer("G:7");
    insertPlayer("G:8");
    save();
    // Photos are not stored, so the records are read back to have them filled in from the cache.
    reopen();
    EXPECT_EQ(players()->playerForPlayerID("LG:7")->avatarImage(), "/photos/g7.jpg");
    EXPECT_EQ(players()->playerForPlayerID("G:7")->avatarImage(), "/photos/g7.jpg");
    EXPECT_EQ(players()->playerForPlayerID("G:8")->avatarImage(), "AvatarUnknown_128.png");
    EXPECT_EQ(players()->playerForPlayerID("ME:1")->avatarImage(), "AvatarUnknown_128.png");
}

// The local player's own record shows his photo as soon as it comes, not
// only from the next start on (a first start signs in before the photo came).
TEST_F(PlayerManager, PhotoChangeFromAnyThreadReachesTheBareAndTheLocalRecordOnTheMainThread) {
    players();
    auto online = insertPlayer("G:7");
    auto local = insertPlayer("LG:7");
    auto other = insertPlayer("G:8");
    save();
    // The counter tells viewers that a picture has changed, so it has to rise along with the new
    // path.
    const uint64_t generation = online->avatarGeneration();
    const uint64_t localGeneration = local->avatarGeneration();
    onWorkerThread([] {
        FakeCachedPlayer anna("G:7", "Anna", "/photos/new.jpg");
        // The cast hands over a pointer to the base type, as in the second post below. The player
        // lives only as long as this block, so whatever is needed from it must be taken before
        // post() returns.
        platform::NotificationCenter::defaultCenter().post(DWKGKCachedPlayerPhotoDidChangeNotification,
                                                           static_cast<const VNHCachedGameCenterPlayer*>(&anna));
    });
    // Runs whatever the notification queued for the main thread; before that the records may still
    // show the old photo.
    loop().drain();
    EXPECT_EQ(online->avatarImage(), "/photos/new.jpg");
    EXPECT_GT(online->avatarGeneration(), generation);
    EXPECT_EQ(local->avatarImage(), "/photos/new.jpg");
    EXPECT_GT(local->avatarGeneration(), localGeneration);
    EXPECT_EQ(other->avatarImage(), "AvatarUnknown_128.png");
    // A photo is no stored data: nothing waits to be saved.
    EXPECT_FALSE(context()->hasChanges());

    // Nobody with that id: nothing happens.
    FakeCachedPlayer stranger("G:99", "?", "/photos/x.jpg");
    platform::NotificationCenter::defaultCenter().post(DWKGKCachedPlayerPhotoDidChangeNotification,
                                                       static_cast<const VNHCachedGameCenterPlayer*>(&stranger));
    // A photo for an unknown id does not create a record.
    EXPECT_FALSE(players()->playerForPlayerID("G:99"));
}

TEST_F(PlayerManager, StatisticsDefaultsByPlayer) {
    struct Case {
        const char* id;
        int16_t level;
        double skill;
        int16_t status;
    };
    // The personas and the offline player get a status of 0 and the others -1. "AI:L1" has the
    // form of a computer id but is none of the personas, so it gets the same values as an unknown
    // online player.
    const Case cases[] = {
        {"AI:1", 2, 0.35, 0},  {"AI:M2", 5, 0.57, 0}, {"AI:M1", 9, 0.64, 0}, {"AI:T1", 11, 0.88, 0},
        {"ME:1", 1, 0.0, 0},   {"G:7", 1, 0.0, -1},   {"LG:7", 1, 0.0, -1},  {"AI:L1", 1, 0.0, -1},
        {"G:RANDOM", 1, 0.0, -1},
    };
    for (const auto& c : cases) {
        auto stats = context()->insert<VNHPlayerStats>(VNHPlayerStats::kEntityName);
        VNHPlayerManager::configurePlayerStats(*stats, c.id);
        EXPECT_EQ(stats->currentLevel(), c.level) << c.id;
        EXPECT_DOUBLE_EQ(stats->currentSkill(), c.skill) << c.id;
        EXPECT_EQ(stats->playerStatsStatus(), c.status) << c.id;
    }
}

// --- The game model's directory ---

TEST_F(PlayerManager, DirectoryAnswersTheGameModelWithStoredRecords) {
    // The directory is shared by the whole process, so the previous one is kept and put back at
    // the end.
    auto previous = VNHStoredPlayerDirectory::install();
    auto directory = VNHGameServices::shared().playerDirectory();
    auto persona = directory->playerForPlayerID("AI:M2");
    // The model knows players by their base type, so the stored record is cast to it before the
    // pointers are compared.
    EXPECT_EQ(persona, std::static_pointer_cast<VNHPlayerRecord>(players()->playerForPlayerID("AI:M2")));
    EXPECT_TRUE(persona->computerPlayerBehaviour());
    // A plain lookup reports an unknown id as missing; the ensured one below creates a
    // placeholder, even when asked from a worker.
    EXPECT_FALSE(directory->playerForPlayerID("G:404"));
    std::shared_ptr<VNHPlayerRecord> placeholder;
    onWorkerThread([&] { placeholder = directory->ensuredPlayerForGameCenterID("G:404"); });
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->playerID(), "G:404");
    // The placeholder is now an ordinary record that the plain lookup finds.
    EXPECT_EQ(directory->playerForPlayerID("G:404"), placeholder);
    VNHGameServices::shared().setPlayerDirectory(previous);
}

TEST_F(PlayerManager, GameReadBackSeatsTheStoredRecordsOnAnyThread) {
    auto previous = VNHStoredPlayerDirectory::install();
    auto me = players()->myPlayer();
    auto persona = players()->playerForPlayerID("AI:M2");
    // The dealt seats are replaced by stored players, so the binary record carries ids that the
    // directory can resolve.
    auto game = modeltest::dealtGame(87487277);
    game->gamePlayers()[0]->setPlayer(me);
    game->gamePlayers()[1]->setPlayer(persona);
    const auto record = game->binaryRepresentation();
    ASSERT_TRUE(record);

    auto onMain = VNHGameState::initWithBinaryRepresentation(*record);
    // The planning persona copies a game through its record on its own queue.
    std::shared_ptr<VNHGameState> onWorker;
    onWorkerThread([&] { onWorker = VNHGameState::initWithBinaryRepresentation(*record); });
    for (const auto& copy : {onMain, onWorker}) {
        ASSERT_TRUE(copy);
        // Pointer equality again: a game read back is seated with the stored records themselves,
        // not with copies made from the binary data.
        EXPECT_EQ(copy->gamePlayers()[0]->player(), std::static_pointer_cast<VNHPlayerRecord>(me));
        EXPECT_EQ(copy->gamePlayers()[1]->player(), std::static_pointer_cast<VNHPlayerRecord>(persona));
        EXPECT_TRUE(copy->gamePlayers()[0]->isMe());
        EXPECT_FALSE(copy->gamePlayers()[1]->isMe());
        EXPECT_TRUE(copy->gamePlayers()[1]->player()->computerPlayerBehaviour());
    }
    VNHGameServices::shared().setPlayerDirectory(previous);
}

}  // namespace
