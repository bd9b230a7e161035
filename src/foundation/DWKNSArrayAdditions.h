// Picking elements from lists. Absent elements are nullptr, as nil was.
#pragma once

#include <vector>

#include "platform/base/Random.h"

// nullptr for an empty list, else the element at random() modulo the count
// (the process-wide C generator, not the game's seeded one).
template <class T>
const T* DWK_randomObject(const std::vector<T>& list) {
    if (list.empty()) return nullptr;
    return &list[size_t(platform::random()) % list.size()];
}

// nullptr for an empty list, else the first element.
template <class T>
const T* DWK_firstObject(const std::vector<T>& list) {
    return list.empty() ? nullptr : &list.front();
}
