#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/StoreFaults.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// A record class with hooks, as the app's stored classes have.
class Game : public ManagedObject {
public:
    int inserts = 0, fetches = 0, saves = 0;
    void awakeFromInsert() override {
        ++inserts;
        setValueForKey("createdAt", Value(Date{1000}));
    }
    void awakeFromFetch() override { ++fetches; }
    void didSave() override { ++saves; }
};

std::shared_ptr<const ManagedObjectModel> gameModel(int version = 1, bool withNote = false) {
    EntityDescription game{"Game",
                           {{"uniqueIdentifier", AttributeType::String, {}},
                            {"rematchID", AttributeType::Integer16, 0},
                            {"myTurn", AttributeType::Boolean, false},
                            {"createdAt", AttributeType::Date, {}},
                            {"record", AttributeType::Binary, {}},
                            {"skill", AttributeType::Double, {}},
                            {"total", AttributeType::Integer64, {}}},
                           [] { return std::make_shared<Game>(); }};
    if (withNote) game.attributes.push_back({"note", AttributeType::String, {}});
    EntityDescription result{"Result", {{"gameUniqueIdentifier", AttributeType::String, {}}}, nullptr};
    return std::make_shared<ManagedObjectModel>(version, std::vector<EntityDescription>{game, result});
}

class ObjectStore : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string path = dir.path() + "/Data.sqlite";

    // A folder of its own for the n-th case of a table.
    std::string caseFolder(int n) {
        const std::string folder = dir.path() + "/case-" + std::to_string(n);
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::shared_ptr<ManagedObjectContext> openContext(std::shared_ptr<const ManagedObjectModel> model = gameModel()) {
        Error error;
        auto store = PersistentStore::open(path, model, &error);
        EXPECT_TRUE(store) << error.localizedDescription();
        return store ? ManagedObjectContext::make(store) : nullptr;
    }

    static std::shared_ptr<Game> addGame(ManagedObjectContext& context, const std::string& id, int rematch) {
        auto g = context.insert<Game>("Game");
        g->setValueForKey("uniqueIdentifier", id);
        g->setValueForKey("rematchID", rematch);
        return g;
    }
    // The store at the file, open, one game saved in it.
    static std::shared_ptr<ManagedObjectContext> storeWithGame(const std::string& file, const std::string& id) {
        Error error;
        auto store = PersistentStore::open(file, gameModel(), &error);
        EXPECT_TRUE(store) << error.description();
        if (!store) return nullptr;
        auto context = ManagedObjectContext::make(store);
        addGame(*context, id, 0);
        EXPECT_TRUE(context->save(&error)) << error.description();
        return context;
    }
};

TEST_F(ObjectStore, SavedObjectsAreFoundAgainAfterReopeningWithTheirTypes) {
    {
        auto context = openContext();
        auto g = addGame(*context, "a-1", 70000);  // 16-bit attribute: wraps like the store's type
        g->setValueForKey("myTurn", true);
        g->setValueForKey("record", Value(Bytes{0, 1, 2, 255}));
        g->setValueForKey("skill", 0.625);
        g->setValueForKey("total", (long long)1 << 40);
        EXPECT_EQ(g->inserts, 1);
        EXPECT_TRUE(g->isInserted());
        ASSERT_TRUE(context->save());
        EXPECT_FALSE(g->isInserted());
        EXPECT_GT(g->objectID(), 0);
        EXPECT_EQ(g->saves, 1);
    }
    auto context = openContext();
    auto games = context->fetch<Game>(FetchRequest("Game"));
    ASSERT_EQ(games.size(), 1u);
    auto g = games[0];
    EXPECT_EQ(g->fetches, 1);
    EXPECT_EQ(g->inserts, 0);
    EXPECT_EQ(g->stringForKey("uniqueIdentifier"), "a-1");
    EXPECT_EQ(g->integerForKey("rematchID"), int16_t(70000));
    EXPECT_TRUE(g->boolForKey("myTurn"));
    EXPECT_EQ(*g->valueForKey("record").asData(), (Bytes{0, 1, 2, 255}));
    EXPECT_DOUBLE_EQ(g->doubleForKey("skill"), 0.625);
    EXPECT_EQ(g->integerForKey("total"), (long long)1 << 40);
    EXPECT_EQ(g->valueForKey("createdAt"), Value(Date{1000}));
}

TEST_F(ObjectStore, OneObjectPerRowWhileItLives) {
    auto context = openContext();
    auto inserted = addGame(*context, "x", 0);
    ASSERT_TRUE(context->save());
    auto first = context->fetch<Game>(FetchRequest("Game"));
    auto second = context->fetch<Game>(FetchRequest("Game"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].get(), inserted.get());
    EXPECT_EQ(second[0].get(), inserted.get());
    EXPECT_EQ(inserted->fetches, 0);  // inserted here, never read from the store

    // Once nobody holds it, the next fetch reads it anew.
    inserted.reset();
    first.clear();
    second.clear();
    auto third = context->fetch<Game>(FetchRequest("Game"));
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0]->fetches, 1);
}

TEST_F(ObjectStore, FetchesSeeUnsavedInsertsChangesAndDeletes) {
    auto context = openContext();
    auto kept = addGame(*context, "kept", 0);
    auto doomed = addGame(*context, "doomed", 0);
    auto renamed = addGame(*context, "before", 0);
    ASSERT_TRUE(context->save());

    addGame(*context, "fresh", 0);
    context->deleteObject(doomed);
    EXPECT_TRUE(doomed->isDeleted());
    renamed->setValueForKey("uniqueIdentifier", "after");
    EXPECT_TRUE(renamed->isUpdated());
    EXPECT_TRUE(context->hasChanges());

    auto ids = [&](const char* format, std::vector<Value> args) {
        FetchRequest request("Game");
        request.predicate = Predicate::format(format, args);
        request.sortDescriptors = {{"uniqueIdentifier", true, nullptr}};
        std::vector<std::string> out;
        for (auto& g : context->fetch<Game>(request)) out.push_back(g->stringForKey("uniqueIdentifier"));
        return out;
    };
    EXPECT_EQ(ids("TRUEPREDICATE", {}), (std::vector<std::string>{"after", "fresh", "kept"}));
    EXPECT_EQ(ids("uniqueIdentifier = %@", {"before"}), std::vector<std::string>{});
    EXPECT_EQ(ids("uniqueIdentifier = %@", {"after"}), std::vector<std::string>{"after"});

    ASSERT_TRUE(context->save());
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(doomed->managedObjectContext(), nullptr);
    auto reopened = openContext();
    EXPECT_EQ(reopened->fetch<Game>(FetchRequest("Game")).size(), 3u);
}

// Unsaved changes that make objects match come in the store's order, not in
// the order of the objects' addresses: the list is the same in every run.
// The objects are read last row first, so that the later rows' objects are
// made first (at the lower addresses, as the allocator tends to hand them).
TEST_F(ObjectStore, ObjectsThatMatchThroughUnsavedChangesComeInTheStoresOrder) {
    const std::vector<std::string> stored = {"g1", "g2", "g3", "g4", "g5", "g6"};
    {
        auto context = openContext();
        for (const auto& id : stored) addGame(*context, id, 0);
        ASSERT_TRUE(context->save());
    }
    auto context = openContext();
    std::vector<std::shared_ptr<Game>> games;
    for (auto id = stored.rbegin(); id != stored.rend(); ++id) {
        FetchRequest one("Game");
        one.predicate = Predicate::format("uniqueIdentifier = %@", {*id});
        auto found = context->fetch<Game>(one);
        ASSERT_EQ(found.size(), 1u) << *id;
        games.push_back(found[0]);
    }
    for (auto& g : games) g->setValueForKey("rematchID", 7);
    for (const bool sorted : {false, true}) {
        FetchRequest request("Game");
        request.predicate = Predicate::format("rematchID = %@", {7});
        if (sorted) request.sortDescriptors = {{"rematchID", true, nullptr}};  // all alike: the order stands
        std::vector<std::string> order;
        for (auto& g : context->fetch<Game>(request)) order.push_back(g->stringForKey("uniqueIdentifier"));
        EXPECT_EQ(order, stored) << (sorted ? "sorted on a key they share" : "unsorted");
    }
}

TEST_F(ObjectStore, RollbackForgetsUnsavedWork) {
    auto context = openContext();
    auto g = addGame(*context, "one", 1);
    ASSERT_TRUE(context->save());
    g->setValueForKey("rematchID", 5);
    addGame(*context, "two", 0);
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(g->integerForKey("rematchID"), 1);
    EXPECT_EQ(context->fetch<Game>(FetchRequest("Game")).size(), 1u);
}

TEST_F(ObjectStore, SortsWithComparatorsAndLimits) {
    auto context = openContext();
    struct Row {
        const char* id;
        int type;
        double created;
    } rows[] = {{"l1", 0, 1}, {"o1", 1, 2}, {"a1", 2, 3}, {"l2", 0, 4}, {"o2", 1, 5}};
    for (auto& r : rows) {
        auto g = addGame(*context, r.id, r.type);
        g->setValueForKey("createdAt", Date{r.created});
    }
    ASSERT_TRUE(context->save());
    // Zero before every other value, any two non-zero values the same: after
    // the descending flip all non-zero values come first, newest first.
    auto zeroFirst = [](const Value& a, const Value& b) {
        int64_t x = a.integerValue(), y = b.integerValue();
        if ((x == 0) == (y == 0)) return 0;
        return x == 0 ? -1 : 1;
    };
    FetchRequest request("Game");
    request.sortDescriptors = {{"rematchID", false, zeroFirst}, {"createdAt", false, nullptr}};
    std::vector<std::string> order;
    for (auto& g : context->fetch<Game>(request)) order.push_back(g->stringForKey("uniqueIdentifier"));
    EXPECT_EQ(order, (std::vector<std::string>{"o2", "a1", "o1", "l2", "l1"}));

    request.fetchLimit = 2;
    EXPECT_EQ(context->fetch<Game>(request).size(), 2u);
}

TEST_F(ObjectStore, UnknownEntityIsAnError) {
    auto context = openContext();
    Error error;
    EXPECT_FALSE(context->executeFetchRequest(FetchRequest("Nope"), &error));
    EXPECT_EQ(error.domain, kObjectStoreErrorDomain);
    EXPECT_EQ(context->insertNewObject("Nope"), nullptr);
}

class Listener : public FetchedResultsControllerDelegate {
public:
    std::vector<std::string> events;
    void controllerWillChangeContent(FetchedResultsController& c) override {
        events.push_back("will:" + std::to_string(c.fetchedObjects().size()));
    }
    void controllerDidChangeContent(FetchedResultsController& c) override {
        events.push_back("did:" + std::to_string(c.fetchedObjects().size()));
    }
};

TEST_F(ObjectStore, FetchedListsFollowSavedChangesThatTouchThem) {
    auto context = openContext();
    FetchRequest request("Game");
    request.predicate = Predicate::format("myTurn = true");
    auto list = FetchedResultsController::make(request, context);
    Listener listener;
    list->setDelegate(&listener);
    ASSERT_TRUE(list->performFetch());
    EXPECT_TRUE(list->fetchedObjects().empty());

    auto waiting = addGame(*context, "w", 0);
    waiting->setValueForKey("myTurn", true);
    auto idle = addGame(*context, "i", 0);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"will:0", "did:1"}));

    listener.events.clear();
    idle->setValueForKey("rematchID", 4);  // not listed before or after
    ASSERT_TRUE(context->save());
    context->insertNewObject("Result");  // another entity
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(listener.events.empty());

    waiting->setValueForKey("myTurn", false);  // leaves the list
    ASSERT_TRUE(context->save());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"will:1", "did:0"}));

    listener.events.clear();
    list->setDelegate(nullptr);
    idle->setValueForKey("myTurn", true);
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(list->fetchedObjects().size(), 1u);  // still kept current
}

TEST_F(ObjectStore, AnOlderStoreGainsTheNewAttributes) {
    {
        auto context = openContext(gameModel(1));
        addGame(*context, "old", 2);
        ASSERT_TRUE(context->save());
    }
    Error error;
    auto store = PersistentStore::open(path, gameModel(2, true), &error);
    ASSERT_TRUE(store) << error.localizedDescription();
    EXPECT_EQ(store->previousVersion(), 1);
    auto context = ManagedObjectContext::make(store);
    auto games = context->fetch<Game>(FetchRequest("Game"));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(games[0]->valueForKey("note").isNull());
    games[0]->setValueForKey("note", "kept");
    ASSERT_TRUE(context->save());
    auto again = ManagedObjectContext::make(PersistentStore::open(path, gameModel(2, true)));
    EXPECT_EQ(again->fetch<Game>(FetchRequest("Game"))[0]->stringForKey("note"), "kept");
}

TEST_F(ObjectStore, AFileThatIsNoDatabaseFailsToOpenAndCanBeMovedAsideWithItsSideFiles) {
    {
        std::ofstream junk(path, std::ios::binary);
        junk << std::string(4096, 'x');
        std::ofstream wal(path + "-wal");
        wal << "w";
        std::ofstream shm(path + "-shm");
        shm << "s";
    }
    Error error;
    EXPECT_FALSE(PersistentStore::open(path, gameModel(), &error));
    EXPECT_EQ(error.domain, kObjectStoreErrorDomain);
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);  // nothing changed on disk

    std::string aside = dir.path() + "/Salvaged000.sqlite";
    ASSERT_TRUE(PersistentStore::moveStoreFiles(path, aside));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(aside + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(aside + "-shm"));
    EXPECT_FALSE(PersistentStore::moveStoreFiles(path, aside, &error));  // nothing left to move
    EXPECT_TRUE(openContext());  // a fresh store at the old place
}

// --- Faults: what an error means, and that no failure costs a change ---

std::string fileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreFailure, ErrorsAreSortedByWhatTheyMeanForTheFile) {
    auto storeError = [](long code, long systemErrno) {
        return Error(kObjectStoreErrorDomain, code, Value(Dictionary{{kObjectStoreSystemErrnoKey, Value(systemErrno)}}));
    };
    struct Case {
        const char* name;
        Error error;
        StoreFailure failure;
    } cases[] = {
        {"not a database", storeError(26, 0), StoreFailure::Damaged},
        {"corrupt (extended code)", storeError(11 | (1 << 8), 0), StoreFailure::Damaged},
        {"full", storeError(13, ENOSPC), StoreFailure::DiskFull},
        {"I/O error from a full disk", storeError(10 | (19 << 8), ENOSPC), StoreFailure::DiskFull},
        {"I/O error past the quota", storeError(10, EDQUOT), StoreFailure::DiskFull},
        {"I/O error, nothing known", storeError(10, 0), StoreFailure::InputOutput},
        {"cannot open a read-only folder", storeError(14, EACCES), StoreFailure::ReadOnly},
        {"read-only file system", storeError(14, EROFS), StoreFailure::ReadOnly},
        {"read-only database", storeError(8, 0), StoreFailure::ReadOnly},
        {"busy", storeError(5, 0), StoreFailure::Locked},
        {"busy (snapshot)", storeError(5 | (2 << 8), 0), StoreFailure::Locked},
        {"no store", Error(kObjectStoreErrorDomain, kObjectStoreErrorNoStore), StoreFailure::NoStore},
        {"another domain", Error("NSPOSIXErrorDomain", 26), StoreFailure::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storeFailureOf(c.error), c.failure);
    }
}

TEST_F(ObjectStore, OpeningOnAFullDiskFailsAsDiskFullAndLeavesTheFileAsItWas) {
    {
        auto context = openContext();
        addGame(*context, "kept", 0);
        ASSERT_TRUE(context->save());
    }
    const std::string before = fileBytes(path);
    testsupport::FullDisk disk;
    disk.setFull(true);
    Error error;
    EXPECT_FALSE(PersistentStore::open(path, gameModel(), &error));
    EXPECT_EQ(storeFailureOf(error), StoreFailure::DiskFull) << error.description();
    EXPECT_NE(error.localizedDescription().find("errno 28"), std::string::npos) << error.description();
    EXPECT_EQ(fileBytes(path), before);
    disk.setFull(false);
    auto context = openContext();
    EXPECT_EQ(context->fetch<Game>(FetchRequest("Game")).size(), 1u);
}

// A store the app's user may only read is refused at once as read-only, and
// not a byte of it changes; SQLite alone would open it for reading and fail
// only at the first save. A store whose files may be written in a folder that
// may not is a working store (it needs nothing new in the folder).
TEST_F(ObjectStore, AStoreThatMayOnlyBeReadIsRefusedAsReadOnlyAndLeftAsItWas) {
    const struct {
        const char* name;
        bool filesWritable;
        bool sideFilesThere;  // as a run that ended without closing the store leaves them
        const char* outcome;
    } cases[] = {
        {"folder and files read-only, side files there", false, true, "readOnly"},
        {"folder and files read-only, no side files", false, false, "readOnly"},
        {"folder read-only, files writable, side files there", true, true, "saved"},
    };
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = caseFolder(++n);
        const std::string file = folder + "/Data.sqlite";
        {
            const std::string made = dir.path() + "/made-" + std::to_string(n) + ".sqlite";
            auto open = storeWithGame(made, "kept");
            ASSERT_TRUE(open);
            // The files as a run that was killed leaves them; closing folds
            // the journal in and removes the side files.
            for (const char* side : {"", "-wal", "-shm"})
                if (c.sideFilesThere || !*side) std::filesystem::copy_file(made + side, file + side);
        }
        ASSERT_EQ(std::filesystem::exists(file + "-wal"), c.sideFilesThere);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            ASSERT_EQ(::chown(entry.path().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
            if (!c.filesWritable) std::filesystem::permissions(entry.path(), std::filesystem::perms(0444));
        }
        ASSERT_EQ(::chown(folder.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
        std::filesystem::permissions(folder, std::filesystem::perms(0555));
        // Each file's size and a digest of its bytes (a failure stays readable).
        auto folderState = [&] {
            std::map<std::string, std::string> state;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string bytes = fileBytes(entry.path().string());
                state[entry.path().filename().string()] =
                    std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
            }
            return state;
        };
        const auto before = folderState();

        auto answer = testsupport::runAsNobody([&] {
            Error refusal;
            auto mine = PersistentStore::open(file, gameModel(), &refusal);
            if (!mine) return std::string(storeFailureName(storeFailureOf(refusal))) + "|" + refusal.description();
            auto own = ManagedObjectContext::make(mine);
            addGame(*own, "added", 1);
            return std::string(own->save() ? "saved" : "not saved");
        });
        if (!answer) GTEST_SKIP() << "changing the user needs root";
        EXPECT_EQ(answer->substr(0, answer->find('|')), c.outcome) << *answer;
        if (std::string(c.outcome) == "readOnly") {
            EXPECT_EQ(folderState(), before);
        } else {
            auto again = ManagedObjectContext::make(PersistentStore::open(file, gameModel()));
            EXPECT_EQ(again->fetch<Game>(FetchRequest("Game")).size(), 2u);
        }
    }
}

TEST_F(ObjectStore, AStoreLockedByAnotherProcessFailsAsLockedAfterTheBusyWait) {
    ASSERT_TRUE(openContext());
    PersistentStore::setBusyTimeout(0.05);
    testsupport::StoreLockHolder holder(path);
    ASSERT_TRUE(holder.ok());
    Error error;
    EXPECT_FALSE(PersistentStore::open(path, gameModel(), &error));
    PersistentStore::setBusyTimeout(5);
    EXPECT_EQ(storeFailureOf(error), StoreFailure::Locked) << error.description();
    EXPECT_NE(error.localizedDescription().find("database is locked"), std::string::npos);
}

TEST_F(ObjectStore, AFailedSaveKeepsEveryChangeAndTheNextSaveWritesThem) {
    testsupport::FullDisk disk;
    auto context = openContext();
    auto kept = addGame(*context, "kept", 0);
    auto gone = addGame(*context, "gone", 0);
    ASSERT_TRUE(context->save());

    disk.setFull(true);
    addGame(*context, "new", 1);
    kept->setValueForKey("rematchID", 7);
    context->deleteObject(gone);
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_GT(disk.refusals(), 0);
    EXPECT_EQ(storeFailureOf(error), StoreFailure::DiskFull) << error.description();
    EXPECT_TRUE(context->hasChanges());
    EXPECT_FALSE(context->save());  // still full: still kept

    disk.setFull(false);
    ASSERT_TRUE(context->save());
    context.reset();
    context = openContext();
    std::map<std::string, int64_t> stored;
    for (auto& g : context->fetch<Game>(FetchRequest("Game")))
        stored[g->valueForKey("uniqueIdentifier").stringValue()] = g->valueForKey("rematchID").integerValue();
    EXPECT_EQ(stored, (std::map<std::string, int64_t>{{"kept", 7}, {"new", 1}}));
}

// A file system that turns read-only while the store is open: the save
// fails as read-only (not as an I/O error of unknown cause), and keeps its
// changes for a later save.
TEST_F(ObjectStore, ASaveOnAFileSystemTurnedReadOnlyFailsAsReadOnly) {
    testsupport::FullDisk disk;
    auto context = openContext();
    addGame(*context, "kept", 0);
    ASSERT_TRUE(context->save());
    disk.setReadOnly(true);
    addGame(*context, "new", 1);
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_GT(disk.refusals(), 0);
    EXPECT_EQ(storeFailureOf(error), StoreFailure::ReadOnly) << error.description();
    EXPECT_TRUE(context->hasChanges());
    disk.setReadOnly(false);
    ASSERT_TRUE(context->save(&error)) << error.description();
}

TEST(ObjectStoreInMemory, AContextWithoutAFileKeepsItsObjectsAndRefusesToSave) {
    auto context = ManagedObjectContext::makeInMemory(gameModel());
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->persistentStore());
    auto g = context->insert<Game>("Game");
    g->setValueForKey("uniqueIdentifier", "only-here");
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(storeFailureOf(error), StoreFailure::NoStore);
    FetchRequest request("Game");
    request.predicate = Predicate::parse("uniqueIdentifier = %@", {Value("only-here")});
    EXPECT_EQ(context->fetch<Game>(request).size(), 1u);
    context->rollback();
    EXPECT_TRUE(context->fetch<Game>(FetchRequest("Game")).empty());
}

TEST_F(ObjectStore, AKillDuringSavesLeavesAReadableStoreWithWholeSaves) {
    constexpr int kBatch = 25;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        auto store = PersistentStore::open(path, gameModel());
        if (!store) _exit(3);
        auto context = ManagedObjectContext::make(store);
        for (int round = 0;; ++round) {
            for (int i = 0; i < kBatch; ++i) {
                auto g = context->insertNewObject("Game");
                g->setValueForKey("uniqueIdentifier", "r" + std::to_string(round));
                g->setValueForKey("record", Value(Bytes(2000, uint8_t(i))));
            }
            if (!context->save()) _exit(4);
            if (round == 3) {
                char c = 1;
                if (write(ready[1], &c, 1) != 1) _exit(5);
            }
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(20000);  // let it get well into further saves
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    auto context = openContext();
    ASSERT_TRUE(context);
    auto games = context->fetch<Game>(FetchRequest("Game"));
    EXPECT_GE(games.size(), size_t(4 * kBatch));
    EXPECT_EQ(games.size() % kBatch, 0u);  // whole saves only
}

// --- The file taken away while the store is open ---

// The games' ids in the store at the file, read as a later start reads them;
// "unreadable" when it will not open.
std::vector<std::string> storedIds(const std::string& file) {
    Error error;
    auto store = PersistentStore::open(file, gameModel(), &error);
    if (!store) return {"unreadable: " + error.description()};
    std::vector<std::string> ids;
    for (auto& g : ManagedObjectContext::make(store)->fetch<Game>(FetchRequest("Game")))
        ids.push_back(g->valueForKey("uniqueIdentifier").stringValue());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The file deleted (alone, or with its side files) or replaced by another
// store: the store knows, and moves all it holds to a new file, which the
// context saves on into. What it held is read through its own open file (the
// deleted one's rows are nowhere else); its own journal leaves the old name,
// and another file there (with a journal of its own) is not touched.
TEST_F(ObjectStore, AFileTakenAwayIsNoticedAndEverythingGoesOnInANewFile) {
    const struct {
        const char* name;
        std::vector<const char*> deleted;  // the files removed from under the store
        bool replaced;                     // another store renamed over the name
        PersistentStore::FileAtPath found;
    } cases[] = {
        {"the file deleted", {""}, false, PersistentStore::FileAtPath::Missing},
        {"the file and its side files deleted", {"", "-wal", "-shm"}, false, PersistentStore::FileAtPath::Missing},
        {"another store put in its place", {}, true, PersistentStore::FileAtPath::Replaced},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = caseFolder(++n);
        const std::string file = folder + "/Data.sqlite";
        const std::string other = folder + "/other.sqlite";
        ASSERT_TRUE(storeWithGame(other, "theirs"));
        auto context = storeWithGame(file, "mine-1");
        ASSERT_TRUE(context);
        auto store = context->persistentStore();
        EXPECT_EQ(store->fileAtPath(), PersistentStore::FileAtPath::Same);

        for (const char* side : c.deleted) std::filesystem::remove(file + side);
        std::string theirs;
        if (c.replaced) {
            // Another machine's copy, with a journal of its own beside it.
            theirs = fileBytes(other);
            std::ofstream(other + "-wal", std::ios::binary) << "their journal";
            std::filesystem::rename(other + "-wal", file + "-wal");
            std::filesystem::rename(other, file);
        }
        EXPECT_EQ(store->fileAtPath(), c.found);

        const std::string target = c.replaced ? folder + "/Kept.sqlite" : file;
        Error error;
        ASSERT_TRUE(store->moveToNewFile(target, &error)) << error.description();
        EXPECT_EQ(store->path(), target);
        EXPECT_EQ(store->fileAtPath(), PersistentStore::FileAtPath::Same);
        // The context goes on: a change to what it had and a new game.
        context->fetch<Game>(FetchRequest("Game")).at(0)->setValueForKey("rematchID", 5);
        addGame(*context, "mine-2", 0);
        ASSERT_TRUE(context->save(&error)) << error.description();
        context.reset();
        store.reset();

        EXPECT_EQ(storedIds(target), (std::vector<std::string>{"mine-1", "mine-2"}));
        if (c.replaced) {
            EXPECT_TRUE(fileBytes(file) == theirs);
            EXPECT_EQ(fileBytes(file + "-wal"), "their journal");
            EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
        }
        // Nothing of the copy's making is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos) << entry.path();
    }
}

// A name that is taken is never written over: the move fails with EEXIST and
// the store goes on where it was.
TEST_F(ObjectStore, MovingToANameThatIsTakenFailsAndChangesNothing) {
    auto context = storeWithGame(path, "mine");
    ASSERT_TRUE(context);
    auto store = context->persistentStore();
    const std::string taken = dir.path() + "/Taken.sqlite";
    std::ofstream(taken) << "someone's";
    Error error;
    EXPECT_FALSE(store->moveToNewFile(taken, &error));
    EXPECT_EQ(error.userInfo[kObjectStoreSystemErrnoKey].integerValue(), EEXIST) << error.description();
    EXPECT_EQ(fileBytes(taken), "someone's");
    EXPECT_EQ(store->path(), path);
    addGame(*context, "more", 0);
    ASSERT_TRUE(context->save());
    context.reset();
    store.reset();
    EXPECT_EQ(storedIds(path), (std::vector<std::string>{"mine", "more"}));
}

// A run killed after twenty saves leaves their journal beside its file (the
// store is never closed). At the next open the journal is applied where it
// belongs: to its own file, or to both copied elsewhere together. When the
// file was replaced by another store, or deleted, it is not: the other store
// opens as it was (not patched with this one's pages), or an empty one
// starts; the journal is kept aside, untouched, and so is one kept aside
// before.
TEST_F(ObjectStore, AJournalLeftByAKilledRunIsAppliedOnlyToItsOwnFile) {
    std::vector<std::string> mine;
    for (int round = 0; round < 20; ++round) mine.push_back("mine-" + std::to_string(round));
    std::sort(mine.begin(), mine.end());
    const std::vector<std::string> theirs = {"theirs-0", "theirs-1", "theirs-2"};
    const struct {
        const char* name;
        std::function<std::string(const std::string& file, const std::string& other)> arrange;  // the file to open
        std::vector<std::string> found;
        const char* keptAs;  // the journal kept aside under the file's name and this; nullptr: not kept aside
    } cases[] = {
        {"nothing changed", [](const std::string& file, const std::string&) { return file; }, mine, nullptr},
        {"the folder copied", [](const std::string& file, const std::string&) {
             const std::string copy = file.substr(0, file.find_last_of('/')) + "-copy";
             std::filesystem::copy(file.substr(0, file.find_last_of('/')), copy);
             return copy + "/Data.sqlite";
         }, mine, nullptr},
        {"another store put in its place", [](const std::string& file, const std::string& other) {
             std::filesystem::rename(other, file);
             return file;
         }, theirs, "-wal.unapplied"},
        {"the file deleted", [](const std::string& file, const std::string&) {
             std::filesystem::remove(file);
             return file;
         }, {}, "-wal.unapplied"},
        {"another store put in its place, a journal kept aside before", [](const std::string& file,
                                                                         const std::string& other) {
             std::filesystem::rename(other, file);
             std::ofstream(file + "-wal.unapplied") << "an earlier journal";
             return file;
         }, theirs, "-wal.unapplied-2"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = caseFolder(++n);
        const std::string file = folder + "/store/Data.sqlite";
        const std::string other = folder + "/other.sqlite";
        std::filesystem::create_directories(folder + "/store");
        {
            auto context = ManagedObjectContext::make(PersistentStore::open(other, gameModel()));
            for (size_t i = 0; i < theirs.size(); ++i) addGame(*context, theirs[i], int(i));
            ASSERT_TRUE(context->save());
        }
        const std::string theirBytes = fileBytes(other);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            auto store = PersistentStore::open(file, gameModel());
            if (!store) _exit(3);
            auto context = ManagedObjectContext::make(store);
            // Saves that change the pages the other store's tables live on.
            for (int round = 0; round < 20; ++round) {
                auto g = context->insertNewObject("Game");
                g->setValueForKey("uniqueIdentifier", "mine-" + std::to_string(round));
                g->setValueForKey("record", Value(Bytes(3000, uint8_t(round))));
                if (!context->save()) _exit(4);
            }
            const char saved = 1;
            if (write(ready[1], &saved, 1) != 1) _exit(5);
            for (;;) pause();
        }
        close(ready[1]);
        char saved;
        ASSERT_EQ(read(ready[0], &saved, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);  // the saves are in the journal

        const std::string opened = c.arrange(file, other);
        const std::string journal = fileBytes(opened + "-wal");
        const bool earlier = std::filesystem::exists(opened + "-wal.unapplied");
        EXPECT_EQ(storedIds(opened), c.found);
        if (c.found == theirs) {
            EXPECT_TRUE(fileBytes(opened) == theirBytes);  // not printed: pages of zeros
        }
        EXPECT_EQ(std::filesystem::exists(opened + "-wal.unapplied"), c.keptAs != nullptr);
        if (c.keptAs) {
            EXPECT_TRUE(fileBytes(opened + c.keptAs) == journal);
        }
        if (earlier) {
            EXPECT_TRUE(fileBytes(opened + "-wal.unapplied") == "an earlier journal")  // not printed: a journal's pages
                << "the journal kept aside before is left as it was";
        }
    }
}

}  // namespace
