/*
 * Tracks live objects and moves their changes to and from the store. New objects wait in
 * inserted_, edited or deleted ones in changed_, and registered_ maps a row to its live object
 * without keeping it alive. A fetch merges stored rows with both pending lists, then filters,
 * sorts and limits in memory. A save turns the pending lists into one batch, and only after the
 * store accepts it resets the objects' state, runs their hooks and tells the observers.
 */
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>

#include "platform/base/MainThread.h"
#include "platform/store/ManagedObjectModel.h"

namespace platform {

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::make(std::shared_ptr<PersistentStore> store) {
    if (!store) return nullptr;
    // This pointer shares ownership with the store but points at its model, so the model lives as
    // long as anyone holds it. It must be built before the store is moved from on the next line.
    auto model = std::shared_ptr<const ManagedObjectModel>(store, &store->model());
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(std::move(store), std::move(model)));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeInMemory(
    std::shared_ptr<const ManagedObjectModel> model) {
    if (!model) return nullptr;
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(nullptr, std::move(model)));
}

ManagedObjectContext::~ManagedObjectContext() = default;

std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity) {
    std::shared_ptr<ManagedObject> object;
    if (entity.makeObject) object = entity.makeObject();
    if (!object) object = std::shared_ptr<ManagedObject>(new ManagedObject());
    // A raw pointer into the model, so the model has to outlive the objects made from it.
    object->entity_ = &entity;
    // Weak, so that an object held by the app does not keep the context alive.
    object->context_ = weak_from_this();
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const std::string& entityName) {
    VNH_ASSERT_MAIN_THREAD();
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) return nullptr;
    auto object = makeObject(*entity);
    // Defaults go straight into the values, before awakeFromInsert, so the hook can read and
    // replace them.
    for (auto& a : entity->attributes)
        if (!a.defaultValue.isNull()) object->values_[a.name] = coerceToAttribute(a.defaultValue, a.type);
    // Set before the hook runs, so values it writes are not tracked as changes; the insert writes
    // the whole object.
    object->inserted_ = true;
    inserted_.push_back(object);
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    VNH_ASSERT_MAIN_THREAD();
    // An object of another context, or one that has already left this one, is ignored, as is a
    // second deletion.
    if (!object || object->context_.lock().get() != this || object->deleted_) return;
    if (object->inserted_) {
        // Never saved: it simply leaves.
        inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), object), inserted_.end());
        object->inserted_ = false;
        object->deleted_ = true;
        object->context_.reset();
        return;
    }
    object->deleted_ = true;
    // The row goes at the next save; until then fetches skip the object and rollback can bring it
    // back.
    changed_.insert(object);
}

void ManagedObjectContext::objectDidChange(const std::shared_ptr<ManagedObject>& object) {
    if (!object->inserted_) changed_.insert(object);
}

bool ManagedObjectContext::hasChanges() const {
    if (!inserted_.empty()) return true;
    for (auto& o : changed_)
        if (o->hasChanges()) return true;
    return false;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request, Error* error) {
    VNH_ASSERT_MAIN_THREAD();
    const EntityDescription* entity = model_->entity(request.entityName);
    if (!entity) {
        if (error)
            *error = Error::withDescription(kObjectStoreErrorDomain, 1,
                                            "no entity named \"" + request.entityName + "\" in the model");
        return std::nullopt;
    }
    std::optional<std::vector<PersistentStore::Row>> rows;
    if (store_) {
        // The store matches the predicate against saved values, so the rows are just a first pick
        // that the filter below checks again.
        rows = store_->fetchRows(*entity, request.predicate, error);
        if (!rows) return std::nullopt;
    } else {
        rows.emplace();
    }

    std::vector<std::shared_ptr<ManagedObject>> candidates;
    std::set<const ManagedObject*> seen;
    for (auto& row : *rows) {
        Key key{entity->name, row.rowID};
        std::shared_ptr<ManagedObject> object;
        auto it = registered_.find(key);
        // A live object wins over the row just read: its values are kept, so a fetch does not
        // overwrite unsaved edits.
        if (it != registered_.end()) object = it->second.lock();
        if (!object) {
            object = makeObject(*entity);
            object->rowID_ = row.rowID;
            object->values_ = std::move(row.values);
            // Registered before the hook, so a fetch made inside awakeFromFetch finds this same
            // object instead of making a second one.
            registered_[key] = object;
            object->awakeFromFetch();
        }
        if (seen.insert(object.get()).second) candidates.push_back(object);
    }
    // Unsaved changes count: what the store has not seen yet may match too.
    // Those come in the store's order (the set holds them by address, which
    // differs from run to run), then the unsaved inserts in theirs.
    std::vector<std::shared_ptr<ManagedObject>> changed;
    // An object edited so that it now matches is missing from the rows if its saved values do not.
    // The seen set keeps out those the rows already brought.
    for (auto& o : changed_)
        if (&o->entity() == entity && seen.insert(o.get()).second) changed.push_back(o);
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a->rowID_ < b->rowID_; });
    candidates.insert(candidates.end(), changed.begin(), changed.end());
    for (auto& o : inserted_)
        if (&o->entity() == entity && seen.insert(o.get()).second) candidates.push_back(o);

    std::vector<std::shared_ptr<ManagedObject>> result;
    for (auto& o : candidates) {
        if (o->deleted_) continue;
        // Uses current values: if the predicate wants 5 and a stored 5 was edited to 7, the object
        // drops out here.
        if (request.predicate &&
            !request.predicate->evaluate([&](const std::string& key) { return o->valueForKey(key); }))
            continue;
        result.push_back(o);
    }
    if (!request.sortDescriptors.empty()) {
        // Later descriptors are asked only on a tie. If all of them tie, the stable sort keeps the
        // candidate order built above.
        std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
            for (auto& sort : request.sortDescriptors) {
                Value va = a->valueForKey(sort.key), vb = b->valueForKey(sort.key);
                int c = sort.comparator ? sort.comparator(va, vb) : compareValues(va, vb);
                if (c != 0) return sort.ascending ? c < 0 : c > 0;
            }
            return false;
        });
    }
    // The limit comes last, because earlier it could count objects that are then dropped: with a
    // limit of 2 and three matching rows, the first pending deletion, two objects still come back.
    if (request.fetchLimit > 0 && result.size() > request.fetchLimit) result.resize(request.fetchLimit);
    return result;
}

bool ManagedObjectContext::save(Error* error) {
    VNH_ASSERT_MAIN_THREAD();
    if (!hasChanges()) return true;
    std::vector<PersistentStore::Change> changes;
    // Sized once and not grown, because each insert below hands the store a pointer to its slot
    // for the new row id.
    std::vector<int64_t> newRowIDs(inserted_.size(), 0);
    SaveInfo info;
    for (size_t i = 0; i < inserted_.size(); ++i) {
        auto& o = inserted_[i];
        changes.push_back({PersistentStore::Change::Kind::Insert, o->entity_, 0, o->values_, &newRowIDs[i]});
        info.inserted.push_back(o);
    }
    for (auto& o : changed_) {
        // Deletion is tested first, so an object both edited and deleted gives a single Delete and
        // no Update.
        if (o->deleted_) {
            changes.push_back({PersistentStore::Change::Kind::Delete, o->entity_, o->rowID_, {}, nullptr});
            info.deleted.push_back(o);
        } else if (!o->changed_.empty()) {
            std::map<std::string, Value> values;
            for (auto& key : o->changed_) values[key] = o->valueForKey(key);
            changes.push_back({PersistentStore::Change::Kind::Update, o->entity_, o->rowID_, values, nullptr});
            info.updated.push_back(o);
        }
    }
    if (!store_) {
        if (error)
            *error = Error::withDescription(kObjectStoreErrorDomain, kObjectStoreErrorNoStore,
                                            "save: there is no store file; the changes stay in memory");
        return false;
    }
    // Up to here no object or pending list has been altered, which is what lets a failed save be
    // tried again.
    if (!store_->apply(changes, error)) return false;

    for (size_t i = 0; i < inserted_.size(); ++i) {
        auto& o = inserted_[i];
        o->rowID_ = newRowIDs[i];
        o->inserted_ = false;
        // From now on a fetch of this row returns the object the app already holds.
        registered_[{o->entity_->name, o->rowID_}] = o;
    }
    inserted_.clear();
    for (auto& o : info.updated) o->changed_.clear();
    for (auto& o : info.deleted) {
        registered_.erase({o->entity_->name, o->rowID_});
        o->changed_.clear();
        o->deleted_ = false;
        // Cut loose from the context, a deleted object can still be read, but later writes to it
        // are no longer reported for saving.
        o->context_.reset();
    }
    // All pending state is cleared before any hook or observer runs, so an edit made in didSave is
    // recorded for the next save instead of being wiped.
    changed_.clear();
    for (auto* list : {&info.inserted, &info.updated, &info.deleted})
        for (auto& o : *list) o->didSave();
    // Observers may save again or go away while being told.
    auto observers = saveObservers_;
    for (auto& [key, observer] : observers)
        if (saveObservers_.count(key)) observer(info);
    return true;
}

void ManagedObjectContext::rollback() {
    for (auto& o : inserted_) {
        o->inserted_ = false;
        o->context_.reset();
    }
    inserted_.clear();
    // The copy keeps the objects alive once the set, which may hold the last reference, is
    // cleared.
    const std::vector<std::shared_ptr<ManagedObject>> changed(changed_.begin(), changed_.end());
    changed_.clear();
    for (auto& o : changed) {
        o->deleted_ = false;
        o->changed_.clear();
        // Read the stored values again.
        if (!store_) continue;
        // No predicate is given, so the row is found by its id whatever its stored values are;
        // this reads all rows of the entity for each changed object.
        if (auto rows = store_->fetchRows(*o->entity_, std::nullopt, nullptr))
            for (auto& row : *rows)
                if (row.rowID == o->rowID_) o->values_ = row.values;
    }
}

void ManagedObjectContext::addSaveObserver(const void* key, std::function<void(const SaveInfo&)> observer) {
    // There is one observer per key: adding again under the same key replaces the earlier one.
    saveObservers_[key] = std::move(observer);
}

void ManagedObjectContext::removeSaveObserver(const void* key) { saveObservers_.erase(key); }

}  // namespace platform
