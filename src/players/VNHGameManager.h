// The game store and the single service that owns it: the model of all five
// stored entities, the SQLite file "VarnholtData.sqlite" in Documents and the
// one object context in which every stored object of the app lives. On top of
// it: new stored games (against a persona, tutorials), the four game lists the
// menus show, lookups by identifier, rematch id, match or opponent, the
// reconciliation of Game Center's match list with the stored online games,
// and the app icon badge.
//
// Main thread only: the context is confined to it. Game Center notifications
// may arrive on any thread; they are handled on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "players/VNHGameStore.h"

class VNHGameMatch;
class VNHGameResult;
class VNHGameState;
class VNHPersistentGame;
class VNHPlayer;

inline constexpr const char* VNHGameManagerStoreFileName = "VarnholtData.sqlite";
inline constexpr const char* VNHGameManagerNumberOfYourTurnGamesDidChangeNotification =
    "VNHGameManagerNumberOfYourTurnGamesDidChangeNotification";
inline constexpr const char* VNHGameManagerFetchedResultsControllerWillChangeContentNotification =
    "VNHGameManagerFetchedResultsControllerWillChangeContentNotification";
inline constexpr const char* VNHGameManagerFetchedResultsControllerDidChangeContentNotification =
    "VNHGameManagerFetchedResultsControllerDidChangeContentNotification";
// Posted (later, on the main thread, with the manager as object) once per cause
// when games cannot be saved: the store would not open, or a save failed. The
// user info holds "cause" (storeFailureName), "retrying" (true when the store
// is open and the changes wait for the next save, false when this run keeps
// games only in memory), "title" and "message" (the player's words, localized)
// and "error" (the diagnostic description). The app shows it as one alert.
inline constexpr const char* VNHGameManagerGamesAreNotSavedNotification = "VNHGameManagerGamesAreNotSavedNotification";
// Posted the same way when a save works again after the player was told that
// games were not saved: "title" and "message".
inline constexpr const char* VNHGameManagerGamesAreSavedAgainNotification =
    "VNHGameManagerGamesAreSavedAgainNotification";
// Posted the same way when a damaged store was moved aside and an empty one
// started: "title", "message" and "path" (where the damaged file now is).
inline constexpr const char* VNHGameManagerStoreWasSalvagedNotification = "VNHGameManagerStoreWasSalvagedNotification";
// Posted the same way when the store's file was deleted, or another file put
// in its place, while the app ran (noticed before a save): "cause"
// ("deleted" or "replaced"), "title", "message" and "path" (the file this
// run's games are now in and saved to: the store's own name again when it was
// deleted, a file of their own beside the other one when it was replaced or
// another file took the name meanwhile; the words follow where they went).
inline constexpr const char* VNHGameManagerStoreFileWasTakenAwayNotification =
    "VNHGameManagerStoreFileWasTakenAwayNotification";
// Posted the same way when the store opens and finds games kept apart by an
// earlier run (VNHKeptGames.h): "title", "message", "broughtBack" (the kept
// files brought back into the store and removed) and "notBroughtBack" (those
// that could not be read, left where they are for the next start).
inline constexpr const char* VNHGameManagerKeptGamesWereBroughtBackNotification =
    "VNHGameManagerKeptGamesWereBroughtBackNotification";
// How long after a failed save the manager tries again by itself, for as long
// as changes wait: a full disk that is freed, a lock that is let go.
inline constexpr double VNHGameManagerSaveRetryInterval = 2.0;
// Posted by the Game Center manager; the match travels in the user info under
// "match" as platform::Value::object(std::shared_ptr<VNHGameMatch>).
inline constexpr const char* VNHGameCenterManagerDidUpdateCachedMatchNotification =
    "VNHGameCenterManagerDidUpdateCachedMatchNotification";
inline constexpr const char* VNHGameCenterManagerDidChangeLocalPlayerNotification =
    "VNHGameCenterManagerDidChangeLocalPlayerNotification";

// The tutorial always deals this seed against "AI:1".
inline constexpr uint32_t VNHGameManagerTutorialSeed = 87487277;

class VNHGameManager : public VNHGameStore,
                       public platform::FetchedResultsControllerDelegate,
                       public std::enable_shared_from_this<VNHGameManager> {
public:
    using GameList = std::shared_ptr<platform::FetchedResultsController>;

    // The single instance, made on first use (any thread may ask; use it on
    // the main thread).
    static std::shared_ptr<VNHGameManager> gameManager();
    // Drops the single instance and closes its store, so that the next
    // gameManager() opens the store file anew (tests, benchmarks). Changes
    // that a failed save left behind are tried once more first.
    static void resetSharedInstance();
    // The app's quit: the single instance (when made) saves its changes and
    // closes its store.
    static void saveAndCloseSharedInstance();
    ~VNHGameManager() override;

    // --- Store and context ---
    // The model of the stored entities: VNHPersistentGame, VNHGameResult,
    // VNHPlayer, VNHPlayerStats, VNHPairingStats.
    std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
    // The opened store. A file that SQLite calls damaged on two opens is
    // salvaged (moved aside under "VarnholtDataSalvaged%03d.sqlite", the first
    // free number, past 099 when those are all taken; logged, the player told)
    // and a fresh one opened. When it cannot be moved aside it is kept as it
    // is, never deleted. Any other failure (full disk, no permission, locked by
    // another process) keeps the file as it is too: nullptr, the app runs
    // without saving and the player is told.
    std::shared_ptr<platform::PersistentStore> persistentStoreCoordinator();
    // Never nullptr: without a store the context keeps everything in memory.
    // Made with the store, which then takes back the games an earlier run
    // kept apart (VNHGameManagerKeptGamesWereBroughtBackNotification) and
    // closes the games against the computer that an earlier run left on
    // their result sheet, the rematch question unanswered: a finished game
    // is finished either way.
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContext() override;
    static std::string applicationDocumentsDirectory();
    // The path of the store file.
    static std::string storePath();
    // Saves the context. A failure is logged, the changes stay in it, the
    // player is told once per cause (until a save works), and the manager
    // tries again every VNHGameManagerSaveRetryInterval seconds until a save
    // works. The manager also saves when the app goes to the background and
    // when it terminates (and closes the store after that last save).
    // Before each save it looks whether the store's file is still under its
    // name: when it was deleted, everything the store holds is written to a
    // new file under the name; when another file was put there, that file is
    // left alone and this run's games go to the first free
    // "VarnholtDataKept%03d.sqlite" beside it. Either way the store's own
    // journal leaves the name, the save goes on in the new file, and the
    // player is told (logged, VNHGameManagerStoreFileWasTakenAwayNotification).
    void saveChanges() override;
    // Whether changes wait for a save that failed (a retry is due).
    bool hasUnsavedChanges();

    // --- New games ---
    // A new stored game in the context; not saved.
    std::shared_ptr<VNHPersistentGame> insertedPersistentGame();
    // A tutorial game dealt from the seed; not stored.
    static std::shared_ptr<VNHGameState> tutorialGameStateForSeed(uint32_t seed, uint8_t tutorialType);
    // A random game of the local player against the persona, stored and saved.
    std::shared_ptr<VNHGameState> persistentGameStateForNewAIGameAgainst(const std::shared_ptr<VNHPlayer>& player);
    // The tutorial (1 read, 2 listen) against "AI:1", stored and saved; an
    // unfinished tutorial goes first.
    std::shared_ptr<VNHGameState> persistentGameStateForNewTutorialType(uint8_t tutorialType);
    void removeAllUnfinishedTutorialGames();

    // --- Lists and badge ---
    // The stored games of the current local player: "ME:1" (or "L" + the
    // Game Center id) for games on the device, the bare id for online games.
    std::optional<std::string> onlinePlayerID() const;
    std::string offlinePlayerID() const;
    // A fetched list; for "VNHPersistentGame" the predicate is narrowed to the
    // current local player's games. A limit of 0 or INT64_MAX means none.
    // Returned even when its first fetch failed (logged).
    GameList fetchedResultsControllerForEntity(const std::string& entityName,
                                               const std::optional<platform::Predicate>& predicate,
                                               const std::vector<platform::SortDescriptor>& sortDescriptors,
                                               uint64_t fetchLimit);
    // Made on first use and kept until the local player changes.
    GameList yourTurnGamesFetchedResultsController();
    GameList runningOnlineGamesFetchedResultsController();
    GameList runningLocalGamesFetchedResultsController();
    // The 15 most recently moved finished games.
    GameList finishedGamesFetchedResultsController();
    // Online games (types 1 and 2 alike) before local ones, then the latest move first.
    static const std::vector<platform::SortDescriptor>& sortDescriptorsForOpponentSort();
    // Drops the four lists (detaching from them) and posts
    // "VNHGameManagerNumberOfYourTurnGamesDidChangeNotification".
    void clearFetchedResultsControllers();
    size_t yourTurnGameCount();
    // Lowers the badge to the number of games waiting; never raises it.
    void updateApplicationBadgeWithCurrentYourTurnCount();

    // --- Lookups ---
    // The last stored game with the identifier and rematch id (any local player).
    std::shared_ptr<VNHPersistentGame> persistentGameForUUID(const std::string& uuid, uint16_t rematchID);
    // The result only when exactly one exists for the pair.
    std::shared_ptr<VNHGameResult> gameResultForUUID(const std::string& uuid, uint16_t rematchID) override;
    // Whether any result exists for the pair (the record-once guard: a pair
    // that somehow has two results must not get a third).
    bool hasGameResultForUUID(const std::string& uuid, uint16_t rematchID) override;
    // The running stored game of the local player, decoded and linked to its
    // stored game and cached match.
    std::shared_ptr<VNHGameState> runningGameStateForUUID(const std::string& uuid);
    std::shared_ptr<VNHGameState> runningGameStateForMatch(const std::shared_ptr<VNHGameMatch>& match);
    // The running game against the player that the new-game screen continues.
    std::shared_ptr<VNHPersistentGame> existingRunningGameAgainstPlayer(const std::shared_ptr<VNHPlayer>& player);

    // --- Game Center ---
    // "VNHGameCenterManagerDidUpdateCachedMatchNotification": always handled
    // later, on the main thread.
    void handleTurnBasedMatchDidUpdate(const platform::Notification& notification);
    // "VNHGameCenterManagerDidChangeLocalPlayerNotification": forgets the lists.
    void handleLocalPlayerDidChange(const platform::Notification& notification);
    void handleMatchWhereOnePlayerLeft(const std::shared_ptr<VNHGameMatch>& match);
    // Reconciles the stored online games with the match list: duplicates
    // resolved, new matches stored, games whose match is gone removed. Runs at
    // once on the main thread, else queued to it. Saves when it removed a
    // game, so that the lists (which follow saves) let it go at once.
    void handleTurnBasedMatches(const std::vector<std::shared_ptr<VNHGameMatch>>& matches);

    // --- Fetched list delegate ---
    void controllerWillChangeContent(platform::FetchedResultsController& controller) override;
    void controllerDidChangeContent(platform::FetchedResultsController& controller) override;

private:
    VNHGameManager();
    void registerObservers();
    std::shared_ptr<platform::PersistentStore> openStoreSalvagingIfNeeded();
    std::shared_ptr<platform::PersistentStore> salvageAndOpenFreshStore(const platform::Error& damage);
    bool keepGamesOfFileTakenAway(platform::Error* error);
    void bringBackKeptGames();
    void closeGamesLeftOnTheirResult();
    void tellPlayerGamesAreNotSaved(const platform::Error& error, bool retrying);
    void tellPlayer(const char* notificationName, platform::Dictionary info);
    void scheduleSaveRetry();
    void detach(GameList& list);
    std::vector<std::shared_ptr<VNHPersistentGame>> fetchGames(const platform::FetchRequest& request,
                                                               bool restrictToLocalPlayer);
    platform::Predicate localPlayerRestriction() const;
    std::shared_ptr<VNHGameState> linkedStoredGameState(const std::shared_ptr<VNHGameState>& gameState);
    void reconcileTurnBasedMatches(const std::vector<std::shared_ptr<VNHGameMatch>>& matches);

    std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel_;
    std::shared_ptr<platform::PersistentStore> persistentStoreCoordinator_;
    bool triedToOpenStore_ = false;
    // The causes the player was told about since the last save that worked.
    std::set<platform::StoreFailure> toldFailures_;
    // A save failed and its changes wait; a retry is scheduled.
    bool saveFailed_ = false;
    platform::TimerRef saveRetryTimer_;
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContext_;
    GameList runningOnlineGamesFetchedResultsController_;
    GameList runningLocalGamesFetchedResultsController_;
    GameList finishedGamesFetchedResultsController_;
    GameList yourTurnGamesFetchedResultsController_;
    // Every list made here, so that none keeps a dangling delegate when the
    // manager goes (screens may still hold dropped lists).
    std::vector<std::weak_ptr<platform::FetchedResultsController>> madeLists_;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};
