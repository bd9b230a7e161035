// The unwind fuzz targets' input: a private copy that is the whole task, so
// that any read past its end is a fault the sanitizers report.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

struct FuzzInput {
    std::vector<uint8_t> bytes;
    rzcrash_task task{};
    rzcrash_task_memory mobj{};
    bool viewed = false;

    FuzzInput(const uint8_t* data, size_t size) : bytes(data, data + size) {
        rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
        viewed = size > 0 && rzcrash_task_memory_init(&mobj, &task, base(), size, true) == RZCRASH_STATUS_OK;
    }
    uint64_t base() const { return uint64_t(uintptr_t(bytes.data())); }
    // A value taken from the input's first bytes (0 when too short).
    uint64_t word(size_t at) const {
        uint64_t v = 0;
        if (bytes.size() >= at + 8) std::memcpy(&v, bytes.data() + at, 8);
        return v;
    }
};
