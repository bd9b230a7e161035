// The object context: the one place where stored objects live while the app
// uses them. It keeps one object per row (identity map), tracks inserts,
// changes and deletions, answers fetches (unsaved changes included) and saves
// everything in one transaction. A failed save keeps every change, so the next
// save can write them. A context may also run without a store file (the file
// could not be opened): objects then live only in memory and saves fail.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStore.h"

namespace platform {

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    static std::shared_ptr<ManagedObjectContext> make(std::shared_ptr<PersistentStore> store);
    // A context without a store file: fetches see only what was inserted here,
    // and every save fails (kObjectStoreErrorNoStore) keeping the changes.
    static std::shared_ptr<ManagedObjectContext> makeInMemory(std::shared_ptr<const ManagedObjectModel> model);
    ~ManagedObjectContext();

    // nullptr for a context in memory.
    const std::shared_ptr<PersistentStore>& persistentStore() const { return store_; }
    const ManagedObjectModel& model() const { return *model_; }

    // Inserts a new object of the entity (its class from the model); nullptr for
    // an unknown entity. awakeFromInsert runs before it is returned.
    std::shared_ptr<ManagedObject> insertNewObject(const std::string& entityName);
    template <class T>
    std::shared_ptr<T> insert(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // The matching objects in sort order, or std::nullopt and the error.
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(const FetchRequest& request,
                                                                                   Error* error = nullptr);
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(const FetchRequest& request, Error* error = nullptr) {
        std::vector<std::shared_ptr<T>> out;
        if (auto objects = executeFetchRequest(request, error))
            for (auto& o : *objects)
                if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(t);
        return out;
    }

    bool hasChanges() const;
    // Writes all changes in one transaction. On failure nothing is written and
    // the changes stay in the context.
    bool save(Error* error = nullptr);
    // Forgets unsaved changes: inserted objects leave, changed ones read again.
    void rollback();

    // Told after each successful save; fetched results lists use this.
    struct SaveInfo {
        std::vector<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    };
    void addSaveObserver(const void* key, std::function<void(const SaveInfo&)> observer);
    void removeSaveObserver(const void* key);

    // Called by ManagedObject when a value changes.
    void objectDidChange(const std::shared_ptr<ManagedObject>& object);

private:
    ManagedObjectContext(std::shared_ptr<PersistentStore> store, std::shared_ptr<const ManagedObjectModel> model)
        : store_(std::move(store)), model_(std::move(model)) {}
    std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity);
    using Key = std::pair<std::string, int64_t>;

    std::shared_ptr<PersistentStore> store_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::map<Key, std::weak_ptr<ManagedObject>> registered_;
    std::vector<std::shared_ptr<ManagedObject>> inserted_;   // in insertion order
    std::set<std::shared_ptr<ManagedObject>> changed_;       // updated or deleted, kept alive until saved
    std::map<const void*, std::function<void(const SaveInfo&)>> saveObservers_;
};

}  // namespace platform
