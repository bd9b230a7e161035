// Built without frame records (see CMakeLists.txt): every function here keeps
// its return address and saved registers only where the unwind tables say.
#include "RZCrashUnwindTargets.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// qsort gives its comparison no context argument, so the probe, its argument and the count of
// comparisons reach it through these. They are shared by every sort, so sorts must not overlap.
void (*volatile gProbe)(void*) = nullptr;
void* volatile gProbeContext = nullptr;
volatile int gCompared = 0;

}  // namespace

extern "C" {

__attribute__((noinline)) int rzcrash_unwind_target_chain(int depth, void (*probe)(void*), void* context) {
    // The stores to a volatile array must really happen, so each level has stack space of its own
    // for an unwinder to step over.
    volatile int keep[8];
    keep[0] = depth;
    if (depth <= 0) {
        probe(context);
        return keep[0];
    }
    // With depth 3 the probe runs in the fourth nested call, at depth 0, and the sums unwind as 0,
    // 1, 3, 6. A depth of 0 or less probes at once and returns itself.
    int below = rzcrash_unwind_target_chain(depth - 1, probe, context);
    return below + keep[0];  // not a tail call
}

__attribute__((noinline)) int rzcrash_unwind_target_compare(const void* a, const void* b) {
    int seen = gCompared;
    gCompared = seen + 1;
    // Only the first comparison after a reset sees 0, so the probe runs once, with qsort's own
    // frames between this function and the one that started the sort.
    if (seen == 0 && gProbe != nullptr) gProbe(gProbeContext);
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    // Gives -1, 0 or 1 without the overflow that x - y could have.
    return (x > y) - (x < y);
}

__attribute__((noinline)) int rzcrash_unwind_target_qsort(void (*probe)(void*), void* context) {
    int numbers[16] = {9, 3, 7, 1, 15, 2, 8, 4, 12, 5, 11, 6, 14, 10, 13, 0};
    gProbe = probe;
    gProbeContext = context;
    // Must be reset before each sort, or the probe would not run again.
    gCompared = 0;
    qsort(numbers, 16, sizeof(int), rzcrash_unwind_target_compare);
    gProbe = nullptr;
    // The numbers are 0 to 15, so a correct sort returns 0 + 15 = 15.
    return numbers[0] + numbers[15];
}

}  // extern "C"

namespace rzcrashtest {

const UnwindOracle* UnwindOracle::get() {
    // The lambda runs once, and its result is kept for the whole process, a null one included: a
    // failed load is not tried again.
    static const UnwindOracle* oracle = []() -> const UnwindOracle* {
        void* library = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        auto* o = new UnwindOracle;
        o->getcontext = reinterpret_cast<int (*)(void*)>(dlsym(library, "_Ux86_64_getcontext"));
        o->init_local = reinterpret_cast<int (*)(void*, void*)>(dlsym(library, "_ULx86_64_init_local"));
        o->step = reinterpret_cast<int (*)(void*)>(dlsym(library, "_ULx86_64_step"));
        o->get_reg = reinterpret_cast<int (*)(void*, int, uint64_t*)>(dlsym(library, "_ULx86_64_get_reg"));
        if (!o->getcontext || !o->init_local || !o->step || !o->get_reg) return nullptr;
        return o;
    }();
    return oracle;
}

// Sizes of libunwind's context and cursor on x86-64 are well below these.
struct alignas(16) OracleBuffers {
    uint8_t context[4096];
    uint8_t cursor[4096];
};

__attribute__((noinline)) std::vector<uint64_t> UnwindOracle::backtrace(size_t limit) const {
    OracleBuffers buffers;
    std::vector<uint64_t> out;
    // The context is taken here, not in a helper, because the frame it describes must still be
    // live while the cursor steps. On failure the list is empty.
    if (getcontext(buffers.context) != 0 || init_local(buffers.cursor, buffers.context) != 0) return out;
    // The first frame is this function's own; its caller comes next.
    while (out.size() < limit && step(buffers.cursor) > 0) {
        uint64_t ip = 0;
        // The register is read after the step, so the first address stored lies in the caller.
        get_reg(buffers.cursor, 16 /* UNW_X86_64_RIP */, &ip);
        out.push_back(ip);
    }
    return out;
}

__attribute__((noinline)) size_t UnwindOracle::stepAll() const {
    OracleBuffers buffers;
    size_t steps = 0;
    if (getcontext(buffers.context) != 0 || init_local(buffers.cursor, buffers.context) != 0) return 0;
    while (step(buffers.cursor) > 0) steps++;
    // Both the end of the stack (0) and an error (negative) stop the loop, so the count alone does
    // not tell them apart.
    return steps;
}

}  // namespace rzcrashtest
