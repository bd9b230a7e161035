/*
 * Keeps a fetched list in step with a context by listening to its saves. Construction registers a
 * save observer but does not fetch, so the list is empty until performFetch succeeds. On a save,
 * the written objects are checked against the current list and the predicate, and if one of them
 * matters the whole fetch runs again between the two delegate calls.
 */
#include "platform/store/FetchedResultsController.h"

#include <algorithm>

namespace platform {

std::shared_ptr<FetchedResultsController> FetchedResultsController::make(
    FetchRequest request, std::shared_ptr<ManagedObjectContext> context) {
    auto controller =
        std::shared_ptr<FetchedResultsController>(new FetchedResultsController(std::move(request), context));
    // The controller owns the context and the context keeps this observer, so a strong capture
    // would make a cycle and neither would be freed.
    std::weak_ptr<FetchedResultsController> weak = controller;
    context->addSaveObserver(controller.get(), [weak](const ManagedObjectContext::SaveInfo& info) {
        if (auto self = weak.lock()) self->contextDidSave(info);
    });
    return controller;
}

FetchedResultsController::~FetchedResultsController() { context_->removeSaveObserver(this); }

bool FetchedResultsController::performFetch(Error* error) {
    auto objects = context_->executeFetchRequest(request_, error);
    if (!objects) return false;
    objects_ = std::move(*objects);
    return true;
}

void FetchedResultsController::contextDidSave(const ManagedObjectContext::SaveInfo& info) {
    // A save touches this list when an object of its entity that is listed now,
    // or that would be listed after the change, was written.
    auto touches = [&](const std::shared_ptr<ManagedObject>& o, bool deleted) {
        if (o->entityName() != request_.entityName) return false;
        // A listed object counts even if it no longer matches, since the change may move it or
        // take it out.
        if (std::find(objects_.begin(), objects_.end(), o) != objects_.end()) return true;
        if (deleted) return false;
        return !request_.predicate ||
               request_.predicate->evaluate([&](const std::string& key) { return o->valueForKey(key); });
    };
    bool touched = false;
    for (auto& o : info.inserted) touched = touched || touches(o, false);
    for (auto& o : info.updated) touched = touched || touches(o, false);
    for (auto& o : info.deleted) touched = touched || touches(o, true);
    if (!touched) return;
    auto self = shared_from_this();  // the delegate may drop its reference while being told
    if (delegate_) delegate_->controllerWillChangeContent(*this);
    performFetch(nullptr);
    if (delegate_) delegate_->controllerDidChangeContent(*this);
}

}  // namespace platform
