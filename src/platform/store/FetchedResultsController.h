// A fetched list that keeps itself current: after each save of its context
// that touches its entity in a way that may change it, it fetches again and
// tells its delegate before and after. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {

class FetchedResultsController;

class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
public:
    static std::shared_ptr<FetchedResultsController> make(FetchRequest request,
                                                          std::shared_ptr<ManagedObjectContext> context);
    ~FetchedResultsController();

    bool performFetch(Error* error = nullptr);
    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }

    // Not owned; the delegate detaches itself (setDelegate(nullptr)) before it goes.
    void setDelegate(FetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }
    FetchedResultsControllerDelegate* delegate() const { return delegate_; }

private:
    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context)
        : request_(std::move(request)), context_(std::move(context)) {}
    void contextDidSave(const ManagedObjectContext::SaveInfo& info);

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    FetchedResultsControllerDelegate* delegate_ = nullptr;
};

}  // namespace platform
