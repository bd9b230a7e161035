/*
 * Owns the app's single game store: it opens the database file, or falls back to a context in
 * memory, hands out live lists of stored games, and saves with retries and messages to the player.
 * Most work starts in managedObjectContext(), which on first use opens the store, merges kept
 * games and closes games left on their result. Game Center notifications are passed on as
 * main-thread work and end in the match lookups, which create, catch up or remove stored games.
 * saveFailed_, toldFailures_ and saveRetryTimer_ together follow a failing save until one
 * succeeds. The instance must come from gameManager(), since the observers need a weak reference
 * to an object that is already owned.
 */
#include "players/VNHGameManager.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHKeptGames.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"

using platform::FetchRequest;
using platform::Predicate;
using platform::SortDescriptor;
using platform::Value;

namespace {

// Bumped whenever an entity gains attributes; the store adds the columns.
constexpr int kModelVersion = 1;
// Salvage names run from 000; the first hundred are the ones of old.
constexpr int kLastSalvageIndex = 999;
// The finished list shows the 15 games with the latest moves; older ones stay in the store and can
// still be found by identifier.
constexpr uint64_t kFinishedGamesFetchLimit = 15;
constexpr const char* kPersistentStoreCoordinatorMethod = "-[VNHGameManager persistentStoreCoordinator]";
constexpr const char* kFetchedResultsControllerMethod =
    "-[VNHGameManager fetchedResultsControllerForEntity:predicate:sortDescriptors:fetchLimit:]";
constexpr const char* kHandleTurnBasedMatchesBlock = "-[VNHGameManager handleTurnBasedMatches:]_block_invoke";

// Allocated once and not freed, so the mutex is still usable while other static objects are being
// destroyed at exit.
std::mutex& sharedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// The slot is not freed either, so the end of the process does not destroy the manager by itself.
// Closing the store takes saveAndCloseSharedInstance() or resetSharedInstance().
std::shared_ptr<VNHGameManager>& sharedSlot() {
    static auto* slot = new std::shared_ptr<VNHGameManager>();
    return *slot;
}

// Asked for at each use instead of being kept, so services installed after this manager was made
// are still found.
std::shared_ptr<VNHGameCenterServices> gameCenter() { return VNHGameCenterServices::shared(); }

// The first name of the pattern (one %03d) in the folder none of whose store
// files exist, from 000 on; "" when every name up to the last is taken.
std::string firstFreeStoreName(const std::string& folder, const char* pattern) {
    // The last index is included, so the names run from 000 to 999 and three digits are enough.
    for (int i = 0; i <= kLastSalvageIndex; ++i) {
        const std::string candidate = platform::appendPathComponent(folder, platform::format(pattern, i));
        // One existing file of the set is enough to reject a name. A leftover side file next to a
        // free main name would otherwise end up beside a different database.
        const auto files = platform::PersistentStore::storeFiles(candidate);
        if (std::none_of(files.begin(), files.end(), [](const std::string& f) { return platform::fileExists(f); }))
            return candidate;
    }
    // Both callers test for the empty name before they move a file to it.
    return "";
}

// Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole. For "/a/b.sqlite" the slash is at 2 and the result is "b.sqlite".
std::string fileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Copies the list's games into a vector of its own, so a caller may delete games while it walks
// them without disturbing the loop. A null list gives an empty vector.
std::vector<std::shared_ptr<VNHPersistentGame>> storedGames(const VNHGameManager::GameList& list) {
    std::vector<std::shared_ptr<VNHPersistentGame>> games;
    if (!list) return games;
    for (const auto& object : list->fetchedObjects())
        if (auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object)) games.push_back(game);
    return games;
}

// A game that cannot be decoded counts as no tutorial. The tutorial clean-up therefore leaves it
// alone, and existingRunningGameAgainstPlayer() may return it.
uint8_t tutorialTypeOf(const std::shared_ptr<VNHPersistentGame>& game) {
    const auto state = VNHGameState_initWithPersistentGame(game);
    return state ? state->tutorialType() : uint8_t(TutorialTypeNone);
}

}  // namespace

// --- The single instance ---

std::shared_ptr<VNHGameManager> VNHGameManager::gameManager() {
    VNH_ASSERT_MAIN_THREAD();
    // The mutex is not recursive: nothing that runs while the instance is being made may call
    // gameManager() again. The store is not opened here but on first use.
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::shared_ptr<VNHGameManager>(new VNHGameManager());
        // Done after the shared pointer owns the object. In the constructor weak_from_this() would
        // still be empty, and no observer would ever reach the manager.
        slot->registerObservers();
    }
    return slot;
}

std::shared_ptr<VNHGameStore> VNHGameStore::gameStore() { return VNHGameManager::gameManager(); }

// Empties the slot first, so the next gameManager() call makes a fresh instance. toldFailures_ is
// cleared by a successful save, so entries in it mean that a failure told to the player has not
// been made good. Someone else holding a strong reference delays the closing until they let go.
void VNHGameManager::resetSharedInstance() {
    std::shared_ptr<VNHGameManager> previous;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        std::swap(previous, sharedSlot());
    }
    // Changes that a failed save left behind get one more chance as the store
    // closes: a finished game's result may be among them.
    if (previous && !previous->toldFailures_.empty()) previous->saveChanges();
    // Destroyed outside the lock: the lists detach and the store closes.
    previous.reset();
}

void VNHGameManager::saveAndCloseSharedInstance() {
    std::shared_ptr<VNHGameManager> manager;
    {
        // The lock covers just the copying of the pointer. Saving runs outside it, so code reached
        // from there can call gameManager() without a deadlock.
        std::lock_guard<std::mutex> lock(sharedMutex());
        manager = sharedSlot();
    }
    if (manager) manager->saveChanges();
    // Without this the local reference would keep the manager alive through resetSharedInstance(),
    // and the store would not close there.
    manager.reset();
    resetSharedInstance();
}

VNHGameManager::VNHGameManager() = default;

VNHGameManager::~VNHGameManager() {
    // The timer's callback holds the manager weakly and would do nothing any more; invalidating it
    // also takes it off the run loop.
    if (saveRetryTimer_) saveRetryTimer_->invalidate();
    // The lists know the manager as their delegate by a bare `this`. One that lives on in a screen
    // would call into a destroyed object if its delegate were not cleared.
    for (auto* list : {&finishedGamesFetchedResultsController_, &runningLocalGamesFetchedResultsController_,
                       &runningOnlineGamesFetchedResultsController_, &yourTurnGamesFetchedResultsController_})
        detach(*list);
    // Lists that were dropped without detaching may still be held by screens.
    for (auto& weak : madeLists_)
        if (auto list = weak.lock())
            if (list->delegate() == this) list->setDelegate(nullptr);
}

// The handlers hold the manager weakly, so being registered does not keep it alive after a reset.
// A notification that comes too late finds nothing to lock and is ignored. Call it once per
// instance, or each notification is handled twice.
void VNHGameManager::registerObservers() {
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The store opens before the Game Center manager is installed: whose
    // notifications count is asked when one comes, not when the store opened.
    const auto fromGameCenter = [](const platform::Notification& notification) {
        return notification.object == gameCenter()->notificationSender();
    };
    center.addObserver(std::weak_ptr<const void>(observerToken_), VNHGameCenterManagerDidUpdateCachedMatchNotification,
                       nullptr, [weak, fromGameCenter](const platform::Notification& notification) {
                           auto self = weak.lock();
                           if (self && fromGameCenter(notification)) self->handleTurnBasedMatchDidUpdate(notification);
                       });
    center.addObserver(std::weak_ptr<const void>(observerToken_), VNHGameCenterManagerDidChangeLocalPlayerNotification,
                       nullptr, [weak, fromGameCenter](const platform::Notification& notification) {
                           auto self = weak.lock();
                           if (self && fromGameCenter(notification)) self->handleLocalPlayerDidChange(notification);
                       });
    // What the player did last is saved before the app goes away; a save that
    // failed gets its last chance here.
    for (const char* name : {platform::ui::kApplicationDidEnterBackgroundNotification,
                             platform::ui::kApplicationWillTerminateNotification}) {
        center.addObserver(std::weak_ptr<const void>(observerToken_), name, nullptr,
                           [weak](const platform::Notification&) {
                               auto self = weak.lock();
                               // Reads the member and not managedObjectContext(), so going to the
                               // background does not open a store that nobody has used yet.
                               if (self && self->managedObjectContext_ && self->managedObjectContext_->hasChanges())
                                   self->saveChanges();
                           });
    }
}

// --- Store and context ---

std::shared_ptr<const platform::ManagedObjectModel> VNHGameManager::managedObjectModel() {
    // Built once and given to every user of the model: the store file, the fallback in memory and
    // the reading of kept games. They have to agree on the entities, so a new entity belongs in
    // this list.
    if (!managedObjectModel_) {
        managedObjectModel_ = std::make_shared<platform::ManagedObjectModel>(
            kModelVersion, std::vector<platform::EntityDescription>{
                               VNHPersistentGame::entityDescription(),
                               VNHGameResult::entityDescription(),
                               VNHPlayer::entityDescription(),
                               VNHPlayerStats::entityDescription(),
                               VNHPairingStats::entityDescription(),
                           });
    }
    return managedObjectModel_;
}

std::string VNHGameManager::applicationDocumentsDirectory() { return platform::documentsDirectory(); }

std::string VNHGameManager::storePath() {
    return platform::appendPathComponent(applicationDocumentsDirectory(), VNHGameManagerStoreFileName);
}

std::shared_ptr<platform::PersistentStore> VNHGameManager::persistentStoreCoordinator() {
    // One attempt per manager, and a null result is remembered too. The run then stays on its
    // context in memory, and the player is not told again at each access. The flag is set before
    // opening, so a nested call returns null instead of opening a second time.
    if (!triedToOpenStore_) {
        triedToOpenStore_ = true;
        persistentStoreCoordinator_ = openStoreSalvagingIfNeeded();
    }
    return persistentStoreCoordinator_;
}

// Ends in one of three ways: the store as it is, a fresh store after the damaged file was moved
// aside, or null, which makes managedObjectContext() work in memory.
std::shared_ptr<platform::PersistentStore> VNHGameManager::openStoreSalvagingIfNeeded() {
    const std::string path = storePath();
    platform::Error error;
    if (auto store = platform::PersistentStore::open(path, managedObjectModel(), &error)) return store;
    if (platform::storeFailureOf(error) == platform::StoreFailure::Damaged) {
        // Only a file that reads as damaged twice is moved aside: the player's
        // whole history is in it.
        platform::Error again;
        if (auto store = platform::PersistentStore::open(path, managedObjectModel(), &again)) return store;
        if (platform::storeFailureOf(again) == platform::StoreFailure::Damaged) {
            // Nothing is deleted: the file is moved aside whole, or kept.
            platform::logf("%s was not able to open - the file reads as damaged", kPersistentStoreCoordinatorMethod);
            platform::logf("%s error:%@", kPersistentStoreCoordinatorMethod, again.description());
            return salvageAndOpenFreshStore(again);
        }
        // The second attempt decides what is reported. If the first open reads as damaged and the
        // second finds the file locked, nothing is moved and the player is told about the lock.
        error = again;
    }
    // Full disk, no permission, another process holding the lock: the file is
    // fine, so it stays untouched and this run goes on without saving.
    platform::logf("%s was not able to open - keeping the file, games are not saved: %@",
                   kPersistentStoreCoordinatorMethod, error.description());
    // `retrying` is false because nothing tries to open the store again in this run; it picks the
    // texts for games that stay in memory.
    tellPlayerGamesAreNotSaved(error, false);
    return nullptr;
}

// Moves the damaged files to the first free name and opens an empty store under the usual one.
// With 000 and 001 taken, the old data goes to VarnholtDataSalvaged002.sqlite. The fresh store is
// opened only after the move succeeded, so the damaged file is still there on every path that
// fails before.
std::shared_ptr<platform::PersistentStore> VNHGameManager::salvageAndOpenFreshStore(const platform::Error& damage) {
    const std::string path = storePath();
    const std::string documents = applicationDocumentsDirectory();
    // Past the hundred names of old when those are all taken: a damaged store
    // is never deleted for want of a name.
    const std::string salvagePath = firstFreeStoreName(documents, "VarnholtDataSalvaged%03d.sqlite");
    platform::Error moveError;
    bool moved = false;
    if (salvagePath.empty()) {
        // No move is attempted with an empty target. The error made here gives the log line below
        // its reason.
        moveError = platform::Error::withDescription(platform::kPosixErrorDomain, EEXIST,
                                                     "could not move " + path + ": every salvage name is taken");
    } else {
        moved = platform::PersistentStore::moveStoreFiles(path, salvagePath, &moveError);
    }
    if (!moved) {
        // The damaged file stays where it is, whole: this run keeps games in
        // memory only, and the next start tries again.
        platform::logf("%s failedToMove because of error: %@", kPersistentStoreCoordinatorMethod, moveError.description());
        // The player hears about the damage, the cause of the trouble; the reason why the move
        // failed goes to the log only.
        tellPlayerGamesAreNotSaved(damage, false);
        return nullptr;
    }
    platform::logf("%s moved the damaged store to %@ - reinitializing database now", kPersistentStoreCoordinatorMethod,
                   salvagePath);
    const auto& bundle = platform::Bundle::main();
    const std::string salvageName = fileNameOf(salvagePath);
    // Queued before the fresh store is opened. If that fails as well, the player gets this message
    // and the one about games not being saved, and both are true.
    tellPlayer(VNHGameManagerStoreWasSalvagedNotification,
               platform::Dictionary{
                   {"title", Value(bundle.localizedString("STORE_SALVAGED_TITLE"))},
                   {"message", Value(platform::format(bundle.localizedString("STORE_SALVAGED_MESSAGE"), salvageName,
                                                      documents))},
                   {"path", Value(salvagePath)},
               });

    platform::Error freshError;
    // The name is free now, so this makes an empty store. A null result is passed on, and the run
    // continues in memory.
    auto store = platform::PersistentStore::open(path, managedObjectModel(), &freshError);
    if (!store) {
        platform::logf("%s was not able to open a fresh store either: %@", kPersistentStoreCoordinatorMethod,
                       freshError.description());
        tellPlayerGamesAreNotSaved(freshError, false);
    }
    return store;
}

// Makes the context on first use. If opening fails it is one in memory, so callers can work the
// same way with or without a file; the two start-up steps then do not run.
std::shared_ptr<platform::ManagedObjectContext> VNHGameManager::managedObjectContext() {
    if (!managedObjectContext_) {
        if (auto store = persistentStoreCoordinator()) {
            // The member must be set before the two steps below. Both reach managedObjectContext()
            // again through saving or fetching and would otherwise start this set-up over without
            // end.
            managedObjectContext_ = platform::ManagedObjectContext::make(store);
            // Kept games come back first, so that one whose round is already over is also closed
            // by the next step.
            bringBackKeptGames();
            closeGamesLeftOnTheirResult();
        } else {
            managedObjectContext_ = platform::ManagedObjectContext::makeInMemory(managedObjectModel());
        }
    }
    return managedObjectContext_;
}

// Saves the context and keeps the books on failure. Success clears saveFailed_, stops the timer
// and tells the player if a failure had been reported. Failure sets saveFailed_, reports each
// cause once and starts the timer. Without a store file it returns quietly and leaves saveFailed_
// as it was, as there is nothing to retry.
void VNHGameManager::saveChanges() {
    auto context = managedObjectContext();
    platform::Error error;
    // Comes before the save: an open file that was deleted or replaced can still accept writes,
    // which would then succeed and be lost.
    if (!keepGamesOfFileTakenAway(&error)) {
        // Nothing is saved into a file no start will find; tried again later.
        saveFailed_ = true;
        tellPlayerGamesAreNotSaved(error, true);
        scheduleSaveRetry();
        return;
    }
    if (context->save(&error)) {
        saveFailed_ = false;
        // A save from elsewhere may succeed while a retry is waiting, and that retry has nothing
        // left to do.
        if (saveRetryTimer_) saveRetryTimer_->invalidate();
        saveRetryTimer_.reset();
        if (!toldFailures_.empty()) {
            // Forgetting the causes lets the same one be told again should it return later.
            toldFailures_.clear();
            const auto& bundle = platform::Bundle::main();
            tellPlayer(VNHGameManagerGamesAreSavedAgainNotification,
                       platform::Dictionary{
                           {"title", Value(bundle.localizedString("GAMES_SAVED_AGAIN_TITLE"))},
                           {"message", Value(bundle.localizedString("GAMES_SAVED_AGAIN_MESSAGE"))},
                       });
        }
        return;
    }
    // Without a store file every save fails; opening said why, once.
    if (platform::storeFailureOf(error) == platform::StoreFailure::NoStore) return;
    platform::logf("Unresolved error %@, %@", error.description(), error.userInfo.description());
    saveFailed_ = true;
    tellPlayerGamesAreNotSaved(error, true);
    scheduleSaveRetry();
}

// Returns true when the save may go on: there is no store, the file is the one that was opened, or
// its content now stands in a new file. Returns false with `error` filled when the move to a new
// file failed; the store has then not changed place, and the next save tries again.
bool VNHGameManager::keepGamesOfFileTakenAway(platform::Error* error) {
    const auto& store = persistentStoreCoordinator_;
    if (!store) return true;
    const auto found = store->fileAtPath();
    if (found == platform::PersistentStore::FileAtPath::Same) return true;
    constexpr const char* method = "-[VNHGameManager saveChanges]";
    const bool deleted = found == platform::PersistentStore::FileAtPath::Missing;
    const std::string was = store->path();
    const std::string folder = was.substr(0, was.find_last_of('/'));
    platform::createDirectory(folder);  // a clean-up may take the folder too
    // Deleted: everything goes back under the name. Another file there (one
    // may also come while the copy is written) is not this run's to touch.
    bool moved = deleted && store->moveToNewFile(was, error);
    std::string now = was;
    // The kept name is used in two cases: the file was replaced, so no move was tried above, or it
    // was deleted and another took its name before the copy was there, which shows as EEXIST.
    // Other errors, a full disk for instance, go back to the caller.
    if (!moved && (!deleted || error->userInfo[platform::kObjectStoreSystemErrnoKey].integerValue() == EEXIST)) {
        now = firstFreeStoreName(folder, VNHKeptGamesFileNamePattern);
        moved = !now.empty() && store->moveToNewFile(now, error);
    }
    if (!moved) {
        platform::logf("%s the store file %@ was %s while the app ran, and its games cannot be kept in a new file: %@",
                       method, was, deleted ? "deleted" : "replaced by another file", error->description());
        return false;
    }
    platform::logf("%s the store file %@ was %s while the app ran; its games are now kept in %@", method, was,
                   deleted ? "deleted" : "replaced by another file (left untouched)", now);
    // The words follow where the games went: back under the name, or apart
    // (another file took the name, also while a deleted one was written back).
    const bool backUnderTheName = now == was;
    const auto& bundle = platform::Bundle::main();
    // "cause" tells what was first found, the texts where the games went. A deleted file whose
    // name was taken again in the meantime gives the cause "deleted" together with the texts for a
    // replaced one.
    tellPlayer(VNHGameManagerStoreFileWasTakenAwayNotification,
               platform::Dictionary{
                   {"cause", Value(deleted ? "deleted" : "replaced")},
                   {"title", Value(bundle.localizedString(backUnderTheName ? "STORE_DELETED_TITLE" : "STORE_REPLACED_TITLE"))},
                   {"message", Value(backUnderTheName ? bundle.localizedString("STORE_DELETED_MESSAGE")
                                                      : platform::format(bundle.localizedString("STORE_REPLACED_MESSAGE"),
                                                                         fileNameOf(now), folder))},
                   {"path", Value(now)},
               });
    return true;
}

void VNHGameManager::closeGamesLeftOnTheirResult() {
    // No table shows a game yet: a game against the computer whose round is
    // over and still runs was left on its result sheet without an answer to
    // the rematch question (the app closed there, or ended otherwise). It is
    // finished all the same: closed as the sheet's No closes it, so that no
    // list offers it as waiting.
    FetchRequest request(VNHPersistentGame::kEntityName);
    // The stored columns narrow the search; the decoded state has the last word below. No cards
    // remaining is not yet proof that the round is over.
    request.predicate = Predicate::format("gameType = %d AND rematchState = %d AND remainingCards = %d",
                                          {int(GameTypeLocal), int(RematchStateRunning), 0});
    bool redated = false;
    // Not restricted to the local player: the games left by other players of this device are
    // closed as well.
    for (const auto& game : fetchGames(request, false)) {
        auto state = VNHGameState_initWithPersistentGame(game);
        if (!state || !state->roundFinished() || state->rematchState() != RematchStateRunning) continue;
        platform::logf("%s the game %@ ended without an answer to the rematch question; closed",
                       "-[VNHGameManager closeGamesLeftOnTheirResult]", state->UUID());
        // Read before the state is stored, because storing overwrites it.
        const auto lastMove = game->lastMoveDate();
        state->setRematchState(RematchStateClosed);
        VNHGameState_storeIntoPersistentGame(*state);
        // Storing dates it now; the lists date and order it by its last move.
        if (lastMove && game->lastMoveDate() != lastMove) {
            game->setLastMoveDate(*lastMove);
            redated = true;
        }
    }
    // One save covers every date that was put back in the loop.
    if (redated) saveChanges();
}

// Merges the games of each kept file into the open context, saves, deletes the files that were
// read and tells the player. Uses managedObjectContext_ directly, so it must run after that is
// set.
void VNHGameManager::bringBackKeptGames() {
    const std::string folder = applicationDocumentsDirectory();
    const auto files = VNHKeptGamesFiles(folder);
    if (files.empty()) return;
    constexpr const char* method = "-[VNHGameManager bringBackKeptGames]";
    std::vector<Value> broughtBack, notBroughtBack;
    for (const auto& file : files) {
        size_t games = 0;
        platform::Error error;
        // A file that cannot be read does not hold up the others; it is noted for the message and
        // stays on disk.
        if (!VNHBringBackKeptGames(file, managedObjectModel(), *managedObjectContext_, &games, &error)) {
            platform::logf("%s the games kept in %@ cannot be read, the file stays for the next start: %@", method,
                           file, error.description());
            notBroughtBack.push_back(Value(file));
            continue;
        }
        platform::logf("%s %d games kept in %@ are back in the store", method, int(games), file);
        broughtBack.push_back(Value(file));
    }
    // Removed once what they held is saved here; until then (a save that
    // fails) they stay, and bringing them back again changes nothing more.
    if (!broughtBack.empty()) {
        saveChanges();
        // saveChanges() returns nothing, so saveFailed_ carries its outcome. On failure the files
        // must stay, since they hold the only saved copy of those games, and the player has
        // already been told by the save.
        if (saveFailed_) return;
        for (const auto& file : broughtBack)
            for (const auto& part : platform::PersistentStore::storeFiles(file.stringValue()))
                if (platform::fileExists(part)) platform::removeItem(part);
    }
    const auto& bundle = platform::Bundle::main();
    std::string message;
    if (!broughtBack.empty()) message = platform::format(bundle.localizedString("KEPT_GAMES_BACK_MESSAGE"), folder);
    // The text names the first unreadable file only; the "notBroughtBack" entry of the
    // notification has them all. If some files came back and others did not, both texts are joined
    // and the title is the one for success.
    if (!notBroughtBack.empty())
        message += (message.empty() ? "" : "\n\n") +
                   platform::format(bundle.localizedString("KEPT_GAMES_NOT_BACK_MESSAGE"),
                                    fileNameOf(notBroughtBack.front().stringValue()), folder);
    tellPlayer(VNHGameManagerKeptGamesWereBroughtBackNotification,
               platform::Dictionary{
                   {"title", Value(bundle.localizedString(broughtBack.empty() ? "KEPT_GAMES_NOT_BACK_TITLE"
                                                                              : "KEPT_GAMES_BACK_TITLE"))},
                   {"message", Value(message)},
                   {"broughtBack", Value(broughtBack)},
                   {"notBroughtBack", Value(notBroughtBack)},
               });
}

// Both parts are needed: after a failed save the changes may have been undone, and changes without
// a failure are just waiting for the next save. With saveFailed_ false the context is not touched,
// so asking does not open the store.
bool VNHGameManager::hasUnsavedChanges() { return saveFailed_ && managedObjectContext()->hasChanges(); }

// Starts a one-shot timer unless one is already waiting, so several failures in a row share one
// retry. A retry that fails comes back here through saveChanges() and starts the next.
void VNHGameManager::scheduleSaveRetry() {
    if (saveRetryTimer_ && saveRetryTimer_->isValid()) return;
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    // Nothing else may save for a long while (the player thinks, the game
    // ended): space that comes back, or a lock let go, is used at once.
    saveRetryTimer_ = platform::RunLoop::main().scheduleTimer(VNHGameManagerSaveRetryInterval, false, [weak](platform::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        // Dropped before saving. A timer that still counted as valid would make
        // scheduleSaveRetry() return early, and the retries would end after the first.
        self->saveRetryTimer_.reset();
        if (self->saveFailed_) self->saveChanges();
    });
}

void VNHGameManager::tellPlayerGamesAreNotSaved(const platform::Error& error, bool retrying) {
    const platform::StoreFailure failure = platform::storeFailureOf(error);
    // insert() reports whether the cause is new. With a full disk, ten failed retries give one
    // message; if the store is then locked, that is a new cause and a second message. A successful
    // save empties the set.
    if (!toldFailures_.insert(failure).second) return;
    // While the store is open the changes wait for the next save; without it
    // this run keeps them in memory only.
    static const std::map<platform::StoreFailure, const char*> openKeys = {
        {platform::StoreFailure::Damaged, "GAMES_NOT_SAVED_DAMAGED"},
        {platform::StoreFailure::DiskFull, "GAMES_NOT_SAVED_DISK_FULL"},
        {platform::StoreFailure::ReadOnly, "GAMES_NOT_SAVED_READ_ONLY"},
        {platform::StoreFailure::Locked, "GAMES_NOT_SAVED_LOCKED"},
    };
    // There is no entry for damage here, so a store that proves damaged while open gets the
    // general retry text.
    static const std::map<platform::StoreFailure, const char*> retryKeys = {
        {platform::StoreFailure::DiskFull, "GAMES_NOT_SAVED_RETRYING_DISK_FULL"},
        {platform::StoreFailure::ReadOnly, "GAMES_NOT_SAVED_RETRYING_READ_ONLY"},
        {platform::StoreFailure::Locked, "GAMES_NOT_SAVED_RETRYING_LOCKED"},
    };
    const auto& keys = retrying ? retryKeys : openKeys;
    auto key = keys.find(failure);
    const char* otherwise = retrying ? "GAMES_NOT_SAVED_RETRYING_OTHER" : "GAMES_NOT_SAVED_OTHER";
    const auto& bundle = platform::Bundle::main();
    tellPlayer(VNHGameManagerGamesAreNotSavedNotification,
               platform::Dictionary{
                   {"cause", Value(platform::storeFailureName(failure))},
                   {"retrying", Value(retrying)},
                   {"title", Value(bundle.localizedString("GAMES_NOT_SAVED_TITLE"))},
                   {"message", Value(bundle.localizedString(key == keys.end() ? otherwise : key->second))},
                   {"error", Value(error.description())},
               });
}

void VNHGameManager::tellPlayer(const char* notificationName, platform::Dictionary info) {
    // Later, on the main loop: observers may call back into the store, which
    // may be half made at this point.
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    // A message still queued when the manager is destroyed is dropped. Only the pointer to the
    // name is captured, so callers must pass a constant that outlives the call.
    platform::RunLoop::main().post([weak, notificationName, info = Value(std::move(info))] {
        if (auto self = weak.lock())
            platform::NotificationCenter::defaultCenter().post(notificationName, self.get(), info);
    });
}

// --- New games ---

std::shared_ptr<VNHPersistentGame> VNHGameManager::insertedPersistentGame() {
    auto context = managedObjectContext();
    if (!context) return nullptr;
    // The new game belongs to the context and reaches the file with a save.
    return context->insert<VNHPersistentGame>(VNHPersistentGame::kEntityName);
}

// The same seed goes into the state and into the set-up, so the number stored with the game is the
// one its round was made from.
std::shared_ptr<VNHGameState> VNHGameManager::tutorialGameStateForSeed(uint32_t seed, uint8_t tutorialType) {
    auto state = std::make_shared<VNHGameState>();
    state->setTutorialType(tutorialType);
    state->setMersenneSeed(seed);
    state->basicSetupWithSeed(seed);
    state->setupForStartOfRound();
    return state;
}

// The game must be linked first, as storing gets just the state and finds its record through it.
// The state should be complete, players included, before it comes here; whatever is set afterwards
// is not in the record.
std::shared_ptr<VNHGameState> VNHGameManager::linkedStoredGameState(const std::shared_ptr<VNHGameState>& gameState) {
    gameState->setPersistentGame(insertedPersistentGame());
    VNHGameState_storeIntoPersistentGame(*gameState);
    return gameState;
}

// Does not look for a running game against this player. A caller who wants to continue one has to
// ask existingRunningGameAgainstPlayer() first.
std::shared_ptr<VNHGameState> VNHGameManager::persistentGameStateForNewAIGameAgainst(
    const std::shared_ptr<VNHPlayer>& player) {
    auto state = std::make_shared<VNHGameState>();
    state->setupRandomGame();
    state->opponentGamePlayer()->setPlayer(player);
    state->myGamePlayer()->setPlayer(VNHPlayerManager::playerManager()->myPlayer());
    return linkedStoredGameState(state);
}

std::shared_ptr<VNHGameState> VNHGameManager::persistentGameStateForNewTutorialType(uint8_t tutorialType) {
    // Has to come before the new game is stored: afterwards the new game would itself count as an
    // unfinished tutorial and be deleted.
    removeAllUnfinishedTutorialGames();
    // The fixed seed gives every tutorial the same starting point, whichever type is chosen.
    auto state = tutorialGameStateForSeed(VNHGameManagerTutorialSeed, tutorialType);
    auto playerManager = VNHPlayerManager::playerManager();
    state->opponentGamePlayer()->setPlayer(playerManager->playerForPlayerID("AI:1"));
    state->myGamePlayer()->setPlayer(playerManager->myPlayer());
    return linkedStoredGameState(state);
}

void VNHGameManager::removeAllUnfinishedTutorialGames() {
    auto context = managedObjectContext();
    if (!context) return;
    for (const auto& game : storedGames(runningLocalGamesFetchedResultsController())) {
        // A quick test on the stored game that spares decoding most of the others; the decoded
        // tutorial type decides.
        if (!game->mightBeTutorialGame()) continue;
        if (tutorialTypeOf(game) != TutorialTypeNone) context->deleteObject(game);
    }
}

// --- Lists and badge ---

std::optional<std::string> VNHGameManager::onlinePlayerID() const {
    std::string id = gameCenter()->mostRecentLocalCachedPlayerID();
    // The services answer with an empty string when no player is known. That becomes nullopt, so
    // it cannot be mistaken for an id.
    if (id.empty()) return std::nullopt;
    return id;
}

// Local games carry an id derived from the online one: "P7" becomes "LP7". Without a known online
// player it is "ME:1".
std::string VNHGameManager::offlinePlayerID() const {
    if (auto online = onlinePlayerID()) return "L" + *online;
    return "ME:1";
}

// Accepts both ids of the current player. With "P7" known, games under "P7" and "LP7" match, while
// those stored under "ME:1" do not.
Predicate VNHGameManager::localPlayerRestriction() const {
    const std::optional<std::string> online = onlinePlayerID();
    return Predicate::format("(myPlayerID = %@ OR myPlayerID = %@)",
                             {online ? Value(*online) : Value(), Value(offlinePlayerID())});
}

// Makes a live list with the manager as its delegate. Games are narrowed to the local player,
// other entities are fetched as asked. The player is fixed when the list is made, which is why a
// change of player drops the lists.
VNHGameManager::GameList VNHGameManager::fetchedResultsControllerForEntity(
    const std::string& entityName, const std::optional<Predicate>& predicate,
    const std::vector<SortDescriptor>& sortDescriptors, uint64_t fetchLimit) {
    auto context = managedObjectContext();
    if (!context) return nullptr;
    FetchRequest request(entityName);
    request.sortDescriptors = sortDescriptors;
    if (entityName == VNHPersistentGame::kEntityName) {
        request.predicate = predicate ? Predicate::andPredicate({*predicate, localPlayerRestriction()})
                                      : localPlayerRestriction();
    } else {
        request.predicate = predicate;
    }
    // Zero and the largest signed 64-bit number both stand for "no limit".
    if (fetchLimit != 0 && fetchLimit != uint64_t(std::numeric_limits<int64_t>::max()))
        request.fetchLimit = size_t(fetchLimit);

    auto list = platform::FetchedResultsController::make(std::move(request), context);
    list->setDelegate(this);
    // Remembered weakly: the manager must be able to clear the delegate of lists it no longer
    // owns, without keeping them alive. Entries of lists already gone are swept out here, so the
    // vector does not grow with each new list.
    madeLists_.push_back(list);
    madeLists_.erase(std::remove_if(madeLists_.begin(), madeLists_.end(), [](const auto& weak) { return weak.expired(); }),
                     madeLists_.end());
    platform::Error error;
    // A failed fetch is logged and the list is still returned, so null means that there is no
    // context.
    if (!list->performFetch(&error)) platform::logf("%s %@", kFetchedResultsControllerMethod, error.description());
    return list;
}

// Built on first request and kept until the lists are cleared or the player changes; the three
// lists below work the same way. Games against an "AI:" opponent count whatever myTurn says, so a
// running one adds to yourTurnGameCount() too.
VNHGameManager::GameList VNHGameManager::yourTurnGamesFetchedResultsController() {
    if (!yourTurnGamesFetchedResultsController_) {
        yourTurnGamesFetchedResultsController_ = fetchedResultsControllerForEntity(
            VNHPersistentGame::kEntityName,
            Predicate::format("rematchState != %d AND ( myTurn = true OR opponentPlayerID BEGINSWITH %@)",
                              {int(RematchStateClosed), "AI:"}),
            {{"gameType", false, nullptr}, {"lastMoveDate", false, nullptr}}, 0);
    }
    return yourTurnGamesFetchedResultsController_;
}

VNHGameManager::GameList VNHGameManager::runningOnlineGamesFetchedResultsController() {
    if (!runningOnlineGamesFetchedResultsController_) {
        runningOnlineGamesFetchedResultsController_ = fetchedResultsControllerForEntity(
            VNHPersistentGame::kEntityName,
            Predicate::format("gameType != %d AND rematchState != %d", {int(GameTypeLocal), int(RematchStateClosed)}),
            {{"lastMoveDate", false, nullptr}}, 0);
    }
    return runningOnlineGamesFetchedResultsController_;
}

VNHGameManager::GameList VNHGameManager::runningLocalGamesFetchedResultsController() {
    if (!runningLocalGamesFetchedResultsController_) {
        runningLocalGamesFetchedResultsController_ = fetchedResultsControllerForEntity(
            VNHPersistentGame::kEntityName,
            Predicate::format("gameType = %d AND rematchState != %d", {int(GameTypeLocal), int(RematchStateClosed)}),
            {{"createdAt", false, nullptr}}, 0);
    }
    return runningLocalGamesFetchedResultsController_;
}

VNHGameManager::GameList VNHGameManager::finishedGamesFetchedResultsController() {
    if (!finishedGamesFetchedResultsController_) {
        finishedGamesFetchedResultsController_ = fetchedResultsControllerForEntity(
            VNHPersistentGame::kEntityName, Predicate::format("rematchState = %d", {int(RematchStateClosed)}),
            {{"lastMoveDate", false, nullptr}}, kFinishedGamesFetchLimit);
    }
    return finishedGamesFetchedResultsController_;
}

const std::vector<SortDescriptor>& VNHGameManager::sortDescriptorsForOpponentSort() {
    // Local games (type 0) order before every online type and the online types
    // are all alike, so after the descending flip every online game comes first.
    static const std::vector<SortDescriptor> sort = {
        {"gameType", false,
         [](const Value& a, const Value& b) {
             const bool aLocal = a.integerValue() == 0;
             const bool bLocal = b.integerValue() == 0;
             // Types 1 and 2 compare as equal, so the last move date decides between them. A plain
             // descending order by type would put every game of type 2 before those of type 1.
             if (aLocal == bLocal) return 0;
             return aLocal ? -1 : 1;
         }},
        {"lastMoveDate", false, nullptr},
    };
    return sort;
}

// Clears the delegate only if it is still this manager, since a screen may have put itself there.
// The list lives on if a screen holds it, but no longer reports here.
void VNHGameManager::detach(GameList& list) {
    if (list && list->delegate() == this) list->setDelegate(nullptr);
    list.reset();
}

void VNHGameManager::clearFetchedResultsControllers() {
    detach(finishedGamesFetchedResultsController_);
    detach(runningLocalGamesFetchedResultsController_);
    detach(runningOnlineGamesFetchedResultsController_);
    detach(yourTurnGamesFetchedResultsController_);
    // Posted after the lists are gone, so an observer that asks for the count gets one from a
    // newly built list.
    platform::NotificationCenter::defaultCenter().post(VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, this);
}

size_t VNHGameManager::yourTurnGameCount() {
    auto list = yourTurnGamesFetchedResultsController();
    return list ? list->fetchedObjects().size() : 0;
}

void VNHGameManager::updateApplicationBadgeWithCurrentYourTurnCount() {
    const auto count = int64_t(yourTurnGameCount());
    auto services = gameCenter();
    // The badge is only ever lowered here. A badge of 5 with 3 games waiting becomes 3; a badge of
    // 2 with 3 waiting stays at 2.
    if (services->applicationIconBadgeNumber() > count) services->setApplicationIconBadgeNumber(count);
}

// --- Lookups ---

std::vector<std::shared_ptr<VNHPersistentGame>> VNHGameManager::fetchGames(const FetchRequest& request,
                                                                           bool restrictToLocalPlayer) {
    auto context = managedObjectContext();
    if (!context) return {};
    // Works on a copy, so the caller's request keeps its own predicate.
    FetchRequest narrowed = request;
    if (restrictToLocalPlayer) {
        narrowed.predicate = request.predicate
                                 ? Predicate::andPredicate({*request.predicate, localPlayerRestriction()})
                                 : localPlayerRestriction();
    }
    platform::Error error;
    auto objects = context->executeFetchRequest(narrowed, &error);
    // A failed fetch and an empty result look alike to the caller. Where the difference matters,
    // as for game results, fetchResults() keeps them apart.
    if (!objects) {
        platform::logf("fetch error:%@", error.description());
        return {};
    }
    std::vector<std::shared_ptr<VNHPersistentGame>> games;
    for (const auto& object : *objects)
        if (auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object)) games.push_back(game);
    return games;
}

std::shared_ptr<VNHPersistentGame> VNHGameManager::persistentGameForUUID(const std::string& uuid, uint16_t rematchID) {
    FetchRequest request(VNHPersistentGame::kEntityName);
    request.predicate = Predicate::format("uniqueIdentifier = %@ AND rematchID = %d", {uuid, unsigned(rematchID)});
    // Searches the games of every local player, since the identifier and rematch id already name
    // the game. The request has no order, so with duplicates the last one fetched is taken.
    auto games = fetchGames(request, false);
    return games.empty() ? nullptr : games.back();
}

namespace {

// The results stored for a game; nothing (logged) when the fetch fails.
std::optional<std::vector<std::shared_ptr<VNHGameResult>>> fetchResults(VNHGameManager& manager,
                                                                        const std::string& uuid, uint16_t rematchID) {
    auto context = manager.managedObjectContext();
    if (!context) return std::nullopt;
    // Rematch 40000, for example, is looked up as 40000 - 65536 = -25536, while
    // persistentGameForUUID() asks for the same rematch as 40000. Without the cast, ids above
    // 32767 would find no result.
    FetchRequest request(VNHGameResult::kEntityName);
    // The result keeps the rematch id as a signed 16-bit number.
    request.predicate =
        Predicate::format("gameUniqueIdentifier = %@ AND rematchID = %d", {uuid, int(int16_t(rematchID))});
    platform::Error error;
    auto objects = context->executeFetchRequest(request, &error);
    if (!objects) {
        platform::logf("fetch error:%@", error.description());
        return std::nullopt;
    }
    std::vector<std::shared_ptr<VNHGameResult>> results;
    for (const auto& object : *objects)
        if (auto result = std::dynamic_pointer_cast<VNHGameResult>(object)) results.push_back(result);
    return results;
}

}  // namespace

std::shared_ptr<VNHGameResult> VNHGameManager::gameResultForUUID(const std::string& uuid, uint16_t rematchID) {
    auto results = fetchResults(*this, uuid, rematchID);
    // Several results for one round count as none here, because nothing tells which is right.
    // hasGameResultForUUID() still answers true for them.
    if (!results || results->size() != 1) return nullptr;
    return results->front();
}

bool VNHGameManager::hasGameResultForUUID(const std::string& uuid, uint16_t rematchID) {
    auto results = fetchResults(*this, uuid, rematchID);
    // A failed lookup counts as "recorded": a second result would count the
    // statistics twice, a missing one only loses this game's line.
    return !results || !results->empty();
}

// Decodes the local player's running game, links it to its record and attaches the cached match if
// there is one. Null means that no such game runs or its data cannot be decoded. Unlike
// persistentGameForUUID() it ignores the rematch id, as an open game is the current round.
std::shared_ptr<VNHGameState> VNHGameManager::runningGameStateForUUID(const std::string& uuid) {
    FetchRequest request(VNHPersistentGame::kEntityName);
    request.predicate = Predicate::format("uniqueIdentifier = %@ AND rematchState != %d", {uuid, int(RematchStateClosed)});
    auto games = fetchGames(request, true);
    if (games.empty()) return nullptr;
    const auto game = games.back();
    auto state = VNHGameState::initWithBinaryRepresentation(game->binarySerialisation());
    if (!state) return nullptr;
    // Decoding from the bytes alone knows nothing of the record; without this link, storing the
    // state later would not find the game it came from.
    state->setPersistentGame(game);
    auto services = gameCenter();
    state->setMatch(services->mostRecentMatchForID(state->UUID()));
    // The players are set up from the match, so a game without a cached match keeps those it was
    // stored with.
    if (state->match()) services->setupGamePlayersForMatch(*state);
    return state;
}

// Finds or makes the stored game of a match. A running game is caught up with the match; a round
// the player has left or closed makes the match be quit; otherwise a new game is made from the
// match and stored. Several callers ignore the result and want just this effect.
std::shared_ptr<VNHGameState> VNHGameManager::runningGameStateForMatch(const std::shared_ptr<VNHGameMatch>& match) {
    if (!match) return nullptr;
    auto services = gameCenter();
    if (services->matchStatus(*match) == GameMatchStatusUnknown) {
        platform::logf("early exit: %@", match->matchUUID());
        return nullptr;
    }
    const std::string uuid = match->matchUUID();
    const uint16_t rematchID = match->rematchID();
    if (auto state = runningGameStateForUUID(uuid)) {
        VNHGameServices::shared().flowServices()->updateWithMatch(*state, match);
        return state;
    }
    auto result = gameResultForUUID(uuid, rematchID);
    // Result and stored game are looked up for this very rematch. A closed rematch 0 therefore
    // does not stop rematch 1 of the same match from being created.
    auto stored = persistentGameForUUID(uuid, rematchID);
    if ((result && result->gameResultType() == GameResultTypeLocalPlayerLeft) ||
        (stored && stored->rematchState() == RematchStateClosed)) {
        // The local player already left this game, or closed it: it must not
        // come back while the match still lists him (his way out has not
        // gone through yet).
        match->quitAndRemove();
        return nullptr;
    }
    auto state = services->gameStateWithMatch(match);
    // No state can be made from the match, so it is quit and removed; keeping it would bring it
    // back here with every update.
    if (!state) {
        match->quitAndRemove();
        return nullptr;
    }
    return linkedStoredGameState(state);
}

// Returns the first fitting game in the order of the list: against the computer the one created
// last, online the one moved in last. Tutorials are passed over, so an ordinary game is not
// continued inside a lesson. A random opponent gives null without a search.
std::shared_ptr<VNHPersistentGame> VNHGameManager::existingRunningGameAgainstPlayer(
    const std::shared_ptr<VNHPlayer>& player) {
    if (!player) return nullptr;
    const std::string playerID = player->playerID();
    if (player->isAI()) {
        for (const auto& game : storedGames(runningLocalGamesFetchedResultsController())) {
            if (game->opponentPlayerID() != playerID) continue;
            if (!game->mightBeTutorialGame() || tutorialTypeOf(game) == TutorialTypeNone) return game;
        }
        return nullptr;
    }
    if (player->isRandomOnlineOpponent()) return nullptr;
    for (const auto& game : storedGames(runningOnlineGamesFetchedResultsController()))
        if (game->opponentPlayerID() == playerID) return game;
    return nullptr;
}

// --- Game Center ---

void VNHGameManager::handleTurnBasedMatchDidUpdate(const platform::Notification& notification) {
    // May be null if the notification carries no match; the block below checks for it.
    auto match = notification.userInfo["match"].objectAs<VNHGameMatch>();
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    // Always later, even on the main thread: the poster finishes its own work first.
    platform::dispatchAsyncMain([weak, match] {
        auto self = weak.lock();
        if (!self || !match) return;
        const int state = match->matchState();
        // The states are compared by order: those before MatchStateOnePlayerLeft are caught up or
        // created, that one is handled as a departure, and later ones are ignored here.
        // reconcileTurnBasedMatches() uses the same rule for matches without a stored game.
        if (state < MatchStateOnePlayerLeft) {
            self->runningGameStateForMatch(match);
        } else if (state == MatchStateOnePlayerLeft) {
            self->handleMatchWhereOnePlayerLeft(match);
        }
    });
}

// The lists are dropped without clearing their delegate, so one still held by a screen keeps
// reporting changes. The destructor reaches such lists through madeLists_.
void VNHGameManager::handleLocalPlayerDidChange(const platform::Notification&) {
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    DWK_performBlockOnMainThreadIsAsynchronous([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The next request builds each list with the new player's restriction.
        self->runningOnlineGamesFetchedResultsController_.reset();
        self->runningLocalGamesFetchedResultsController_.reset();
        self->finishedGamesFetchedResultsController_.reset();
        self->yourTurnGamesFetchedResultsController_.reset();
    });
}

void VNHGameManager::handleMatchWhereOnePlayerLeft(const std::shared_ptr<VNHGameMatch>& match) {
    if (!match) return;
    // The lookup serves as a test for a running game. If there is one it is caught up, so the
    // player sees the end of it; a match that no running game belongs to is quit and removed.
    if (runningGameStateForUUID(match->matchUUID())) {
        runningGameStateForMatch(match);
    } else {
        match->quitAndRemove();
    }
}

void VNHGameManager::handleTurnBasedMatches(const std::vector<std::shared_ptr<VNHGameMatch>>& matches) {
    std::weak_ptr<VNHGameManager> weak = weak_from_this();
    // The block takes its own copy of the matches, so the caller's vector need not live until it
    // runs.
    DWK_performBlockOnMainThreadIsAsynchronous([weak, matches] {
        if (auto self = weak.lock()) self->reconcileTurnBasedMatches(matches);
    });
}

// Brings the stored online games in line with the matches in three passes. The third removes
// stored games without a match, so `matches` has to be the complete list: a partial one makes the
// rest look gone, and an empty one would remove the player's running online games.
void VNHGameManager::reconcileTurnBasedMatches(const std::vector<std::shared_ptr<VNHGameMatch>>& matches) {
    auto context = managedObjectContext();
    if (!context) return;
    auto services = gameCenter();

    // 1. The stored online games by identifier; duplicates resolved by the match.
    bool removed = false;
    std::map<std::string, std::shared_ptr<VNHPersistentGame>> table;
    for (const auto& game : storedGames(runningOnlineGamesFetchedResultsController())) {
        if (!game->hasUniqueIdentifier()) {
            platform::logf("%s a game with no identifier? why? but crashed someone, so fixed here: %@",
                           kHandleTurnBasedMatchesBlock, game->description());
            // Left out of the table, so the passes below neither match nor remove it.
            continue;
        }
        const std::string uuid = game->uniqueIdentifier();
        auto entry = table.find(uuid);
        if (entry == table.end()) {
            table[uuid] = game;
            continue;
        }
        const std::shared_ptr<VNHPersistentGame> first = entry->second;
        std::shared_ptr<VNHGameMatch> match;
        for (const auto& candidate : matches) {
            if (candidate && candidate->matchUUID() == uuid && !candidate->matchData().empty()) {
                match = candidate;
                break;
            }
        }
        // Without a match that carries data there is nothing to judge by. Both duplicates stay,
        // and the first one stands in the table.
        if (!match) continue;
        const uint16_t matchRematchID = match->rematchID();
        if (matchRematchID != first->rematchID() && matchRematchID != game->rematchID()) continue;
        const auto matchState = services->gameStateWithMatch(match);
        const uint16_t stateRematchID = matchState ? matchState->rematchID() : 0;
        const uint32_t stateSeed = matchState ? matchState->mersenneSeed() : 0;
        // A candidate of another rematch is left alone. Of those with the match's rematch, one
        // with the same seed takes the table entry and one with another seed is deleted. Example:
        // the match has rematch 1 and seed 77; a game with 1 and 77 is kept, one with 1 and 12 is
        // deleted. If both fit, `first` comes last and stays in the table.
        for (const auto& candidate : {game, first}) {
            const auto decoded = VNHGameState_initWithPersistentGame(candidate);
            if ((decoded ? decoded->rematchID() : 0) != stateRematchID) continue;
            if ((decoded ? decoded->mersenneSeed() : 0) == stateSeed) {
                table[uuid] = candidate;
            } else {
                context->deleteObject(candidate);
                removed = true;
            }
        }
    }

    // 2. Every match: catch up, create, or handle the departure.
    std::set<const VNHPersistentGame*> seen;
    for (const auto& match : matches) {
        if (!match) continue;
        auto entry = table.find(match->matchUUID());
        if (entry != table.end()) {
            const auto& game = entry->second;
            // Marked even when nothing needs catching up; otherwise the third pass would take the
            // game for one without a match.
            seen.insert(game.get());
            // Catches up only when the match says it is the local player's turn and the stored
            // game does not yet know it, which means that the opponent has moved.
            if (match->isLocalPlayerCurrentParticipant() && game->rematchState() == RematchStateRunning && !game->myTurn())
                runningGameStateForMatch(match);
            continue;
        }
        const int state = match->matchState();
        if (state < MatchStateOnePlayerLeft) {
            runningGameStateForMatch(match);
        } else if (state == MatchStateOnePlayerLeft) {
            handleMatchWhereOnePlayerLeft(match);
        }
    }

    // 3. Stored games whose match is gone.
    for (const auto& [uuid, game] : table) {
        // A duplicate deleted in the first pass can still stand in the table when no other took
        // its place; it must not be removed a second time.
        if (seen.count(game.get()) || game->isDeleted()) continue;
        // A game that cannot be decoded is not removed, as the services need its state to do so.
        if (auto state = VNHGameState_initWithPersistentGame(game)) {
            services->removeGameState(*state);
            removed = true;
        }
    }
    // The lists follow the saved store: unsaved, a game whose match is gone
    // would stay listed (and open a table without a match) until some other
    // change is saved.
    if (removed) saveChanges();
}

// --- Fetched list delegate ---

void VNHGameManager::controllerWillChangeContent(platform::FetchedResultsController& controller) {
    // The your-turn list serves as a count, and observers are told about it once, after the
    // change.
    if (&controller == yourTurnGamesFetchedResultsController_.get()) return;
    platform::NotificationCenter::defaultCenter().post(VNHGameManagerFetchedResultsControllerWillChangeContentNotification,
                                                       &controller);
}

// The object of the notification differs: for the count it is the manager, for the other lists the
// list itself, so a screen can tell whether its own list changed.
void VNHGameManager::controllerDidChangeContent(platform::FetchedResultsController& controller) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (&controller == yourTurnGamesFetchedResultsController_.get()) {
        center.post(VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, this);
    } else {
        center.post(VNHGameManagerFetchedResultsControllerDidChangeContentNotification, &controller);
    }
}
