// One SQLite file that keeps the objects of a model: a table per entity, a
// column per attribute, a row per object. WAL journal; every save is one
// transaction, so a crash or kill mid-save loses at most that save.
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

class PersistentStore {
public:
    // Opens (or creates) the store file and brings its tables up to the model:
    // missing tables and columns are added. Fails for a file that is not a
    // readable database; nothing is changed on disk then.
    static std::shared_ptr<PersistentStore> open(const std::string& path,
                                                 std::shared_ptr<const ManagedObjectModel> model,
                                                 Error* error = nullptr);
    ~PersistentStore();

    const std::string& path() const { return path_; }
    const ManagedObjectModel& model() const { return *model_; }
    // The model version the file was last opened with before this open (0: new file).
    int previousVersion() const { return previousVersion_; }

    // The files that make up a store at a path: the file and its -wal, -shm
    // and -journal side files. Moving keeps them together; removing takes all.
    static std::vector<std::string> storeFiles(const std::string& path);
    static bool moveStoreFiles(const std::string& from, const std::string& to, Error* error = nullptr);
    static void removeStoreFiles(const std::string& path);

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
    Error lastError(const std::string& what) const;
    bool exec(const std::string& sql, Error* error);

    std::string path_;
    std::shared_ptr<const ManagedObjectModel> model_;
    sqlite3* db_ = nullptr;
    int previousVersion_ = 0;
};

}  // namespace platform
