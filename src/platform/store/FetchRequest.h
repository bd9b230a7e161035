// What to fetch from the object store: an entity, a predicate, a sort order
// and a limit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/store/Predicate.h"

namespace platform {

struct SortDescriptor {
    std::string key;
    bool ascending = true;
    // Optional comparator of two values (negative, 0, positive), applied before
    // the direction is; the store's own order otherwise.
    std::function<int(const Value&, const Value&)> comparator;
};

struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    size_t fetchLimit = 0;  // 0: no limit

    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace platform
