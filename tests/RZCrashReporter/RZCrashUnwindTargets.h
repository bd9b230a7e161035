// Functions without frame records for the unwinder tests (built with
// -fomit-frame-pointer), and libunwind as the oracle that says which frames a
// stack holds. libunwind is opened privately (RTLD_LOCAL), so that its
// _Unwind_* functions never stand in for the C++ runtime's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
// Calls probe(context) `depth` calls deep (each level keeps a frame of its own).
int rzcrash_unwind_target_chain(int depth, void (*probe)(void*), void* context);
// Sorts a few numbers with qsort; the comparison calls probe(context) once.
int rzcrash_unwind_target_qsort(void (*probe)(void*), void* context);
// The comparison that qsort calls (for frame checks).
int rzcrash_unwind_target_compare(const void* a, const void* b);
}

namespace rzcrashtest {

// libunwind's local unwinder, loaded on first use; null when not installed.
class UnwindOracle {
public:
    static const UnwindOracle* get();
    // The instruction pointers of the calling thread's frames, from the caller
    // of this function outwards (at most `limit`).
    std::vector<uint64_t> backtrace(size_t limit = 256) const;
    // Steps one cursor over the calling thread's stack until it ends; returns
    // the number of steps taken.
    size_t stepAll() const;

    int (*getcontext)(void*);
    int (*init_local)(void*, void*);
    int (*step)(void*);
    int (*get_reg)(void*, int, uint64_t*);
};

}  // namespace rzcrashtest
