// One stored object: an entity's attribute values, with the lifecycle hooks
// the app's record classes override. Main thread only (its context's thread).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/base/Value.h"

namespace platform {

class ManagedObjectContext;
struct EntityDescription;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    virtual ~ManagedObject();

    const EntityDescription& entity() const { return *entity_; }
    const std::string& entityName() const;
    // The row id in the store; 0 until the object is saved for the first time.
    int64_t objectID() const { return rowID_; }
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const { return !changed_.empty() && !inserted_; }
    bool hasChanges() const { return inserted_ || deleted_ || !changed_.empty(); }
    // Records are always fully loaded here; kept for callers that ask.
    bool isFault() const { return false; }

    // Attribute access by name; unknown names read as null and are not written.
    Value valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, const Value& value);
    // The values as they were at the last save or fetch (for change tracking).
    const std::set<std::string>& changedKeys() const { return changed_; }

    // Typed readers with the platform's missing-means-NO/0/nil rules.
    std::string stringForKey(const std::string& key) const { return valueForKey(key).stringValue(); }
    int64_t integerForKey(const std::string& key) const { return valueForKey(key).integerValue(); }
    double doubleForKey(const std::string& key) const { return valueForKey(key).doubleValue(); }
    bool boolForKey(const std::string& key) const { return valueForKey(key).boolValue(); }

    // Hooks. awakeFromInsert runs once when the object is inserted;
    // awakeFromFetch when it is first read from the store; didSave after each save
    // that wrote it (inserted, updated or deleted).
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void didSave() {}

    virtual std::string description() const;

protected:
    ManagedObject() = default;

private:
    friend class ManagedObjectContext;
    const EntityDescription* entity_ = nullptr;
    std::weak_ptr<ManagedObjectContext> context_;
    int64_t rowID_ = 0;
    std::map<std::string, Value> values_;
    std::set<std::string> changed_;
    bool inserted_ = false;
    bool deleted_ = false;
};

}  // namespace platform
