// One SQLite file that keeps the objects of a model: a table per entity, a
// column per attribute, a row per object. WAL journal; every save is one
// transaction, so a crash or kill mid-save loses at most that save.
//
// SQLite applies a journal to whatever file lies beside it at the next open.
// So the store notes, beside its file, which file its journal belongs to
// ("-wal-owner": the file and the journal as the system knows them); at the
// next open a journal left by a run that was killed is applied only when the
// file under the name is still the one it was written for, or when both were
// put there together (a copied folder). One whose file was replaced by
// another (a sync tool) or deleted is taken away, never applied.
// Used by one context on the main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"

struct sqlite3;

namespace platform {

inline constexpr const char* kObjectStoreErrorDomain = "ObjectStore";
// Errors of the domain carry SQLite's result code (extended) as their code and,
// under this user-info key, the operating system's errno behind it (0: none).
inline constexpr const char* kObjectStoreSystemErrnoKey = "systemErrno";
// The code of a save in a context that has no store file.
inline constexpr long kObjectStoreErrorNoStore = 1001;

// What an error of the store means for the user's data: only a damaged file is
// worth moving aside; every other failure passes, and the file must be kept.
enum class StoreFailure { Damaged, DiskFull, ReadOnly, Locked, InputOutput, NoStore, Other };
StoreFailure storeFailureOf(const Error& error);
// A short stable name of the failure ("damaged", "diskFull", "readOnly",
// "locked", "inputOutput", "noStore", "other").
const char* storeFailureName(StoreFailure failure);

class PersistentStore {
public:
    // Opens (or creates) the store file and brings its tables up to the model:
    // missing tables and columns are added. Fails for a file that is not a
    // readable database, and for any file it cannot read or write now (full
    // disk, no permission to write the file or its folder, another process
    // holding the write lock past the busy timeout); nothing is changed on
    // disk then. storeFailureOf() tells which.
    static std::shared_ptr<PersistentStore> open(const std::string& path,
                                                 std::shared_ptr<const ManagedObjectModel> model,
                                                 Error* error = nullptr);
    // The same for a file that must already be a store (one this class
    // made): any other file, an empty one or a database of something else, is
    // refused as damaged and left as it is rather than made into a store.
    static std::shared_ptr<PersistentStore> openExisting(const std::string& path,
                                                         std::shared_ptr<const ManagedObjectModel> model,
                                                         Error* error = nullptr);
    ~PersistentStore();

    const std::string& path() const { return path_; }
    const ManagedObjectModel& model() const { return *model_; }
    // The model version the file was last opened with before this open (0: new file).
    int previousVersion() const { return previousVersion_; }

    // Whether the file under the store's path is still the one it opened: a
    // clean-up tool may delete it while the app runs, a file-sync tool put
    // another machine's copy in its place. Saves then go on into the file
    // this store has open, which no later open will ever find.
    enum class FileAtPath { Same, Missing, Replaced };
    FileAtPath fileAtPath() const;
    // Writes everything the store holds to a new file at `path` and goes on
    // there, with the same rows under the same ids (a context keeps its
    // objects). It reads through its own open file, so what a file deleted
    // from under it held is all there. First its own journal files are taken
    // away from its old path, where they could one day be applied to another
    // file; nothing else there is touched. Fails with EEXIST, going on where
    // it was, when a file exists at `path`; fails too when the copy cannot be
    // written (the store then goes on where it was) or, rarely, when the copy
    // that was written cannot be opened (the copy stays; every later save
    // fails).
    bool moveToNewFile(const std::string& path, Error* error = nullptr);

    // How long opening and saving wait for another connection's write lock
    // (5 s unless set; tests shorten it). Any thread; read at each open.
    static void setBusyTimeout(double seconds);

    // The files that make up a store at a path: the file and its -wal, -shm,
    // -journal and -wal-owner side files. Moving keeps them together: all move
    // or none does, and none replaces a file at the target.
    static std::vector<std::string> storeFiles(const std::string& path);
    static bool moveStoreFiles(const std::string& from, const std::string& to, Error* error = nullptr);

    // --- Used by the context ---
    struct Row {
        int64_t rowID = 0;
        std::map<std::string, Value> values;
    };
    // Rows of an entity; the predicate narrows the query where it can be said
    // in SQL (the result is a superset: callers filter again).
    std::optional<std::vector<Row>> fetchRows(const EntityDescription& entity, const std::optional<Predicate>& hint,
                                              Error* error);
    struct Change {
        enum class Kind { Insert, Update, Delete } kind;
        const EntityDescription* entity;
        int64_t rowID;                        // Update, Delete
        std::map<std::string, Value> values;  // Insert: all; Update: the changed ones
        int64_t* assignedRowID = nullptr;     // Insert: receives the new row id
    };
    bool apply(std::vector<Change>& changes, Error* error);

private:
    PersistentStore() = default;
    static std::shared_ptr<PersistentStore> open(const std::string& path,
                                                 std::shared_ptr<const ManagedObjectModel> model, Error* error,
                                                 bool existingOnly);
    bool openAt(const std::string& path, Error* error, bool existingOnly = false);
    void close();
    // SQLite's word on the last failure. callErrno: errno as the failed call
    // left it (taken at once, before any other call), for failures that SQLite
    // keeps no system errno of; 0 where it is not known.
    Error lastError(const std::string& what, int callErrno = 0) const;
    bool exec(const std::string& sql, Error* error);

    // A file as the system knows it, whatever its name: device, inode and,
    // where the file system keeps it, the inode's birth (an inode number may
    // be used again once its file is gone).
    struct FileIdentity {
        bool known = false;
        uint64_t device = 0, inode = 0;
        int64_t born = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const std::string& path);
    static void dropJournalOfAnotherFile(const std::string& path);
    void noteJournalOwner();

    std::string path_;
    std::shared_ptr<const ManagedObjectModel> model_;
    sqlite3* db_ = nullptr;
    int previousVersion_ = 0;
    // The journal, its index and the note of its owner as this store made
    // them: its own, to take away from a name that is no longer its file's.
    FileIdentity walFile_, shmFile_, ownerFile_;
};

}  // namespace platform
