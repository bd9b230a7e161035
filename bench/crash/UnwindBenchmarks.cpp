// Unwind steps per second, ours against libunwind's unw_step, side by side on
// the same stacks: a chain of functions without frame records, and qsort's
// comparison function inside the C library.
#include <benchmark/benchmark.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashUnwindTargets.h"

namespace {

// The values double as the benchmark argument: range(0) is cast to Walker, so 0 runs our cursor
// and 1 libunwind.
enum Walker { kOurs = 0, kLibunwind = 1 };

struct Run {
    benchmark::State* state;
    Walker walker;
};

// Runs the whole timing loop inside the callback, so every iteration walks from the same register
// state.
rzcrash_status walkRepeatedly(rzcrash_thread_state* registers, void* context) {
    auto* run = static_cast<Run*>(context);
    benchmark::State& state = *run->state;
    // Null when libunwind is missing; only the kLibunwind branch dereferences it, and both
    // benchmarks skip that case beforehand.
    const rzcrashtest::UnwindOracle* oracle = rzcrashtest::UnwindOracle::get();
    rzcrash_image_list* images = rzcrash_shared_image_list();
    size_t steps = 0;
    for (auto _ : state) {
        if (run->walker == kOurs) {
            rzcrash_frame_cursor cursor;
            // The cursor is built and freed within each iteration, so both costs count in the
            // measured time.
            rzcrash_frame_cursor_init(&cursor, rzcrash_task_self(), registers, images);
            // Its result is not counted: a walk that yields 21 frames adds 20 steps.
            rzcrash_frame_cursor_next(&cursor);  // enters the first frame
            while (rzcrash_frame_cursor_next(&cursor) == RZCRASH_FRAME_OK) steps++;
            rzcrash_frame_cursor_free(&cursor);
        } else {
            steps += oracle->stepAll();
        }
    }
    state.SetItemsProcessed(int64_t(steps));
    // Average steps per walk, so a walker that stops early shows up here and not just as a
    // different rate.
    state.counters["frames"] = double(steps) / double(state.iterations());
    return RZCRASH_STATUS_OK;
}

void probe(void* context) { rzcrash_async_thread_state_current(walkRepeatedly, context); }

void BM_UnwindChain(benchmark::State& state) {
    if (state.range(0) == kLibunwind && rzcrashtest::UnwindOracle::get() == nullptr) {
        state.SkipWithError("libunwind.so.8 is not installed");
        return;
    }
    Run run{&state, Walker(state.range(0))};
    rzcrash_unwind_target_chain(20, probe, &run);
}
BENCHMARK(BM_UnwindChain)->ArgName("libunwind")->Arg(kOurs)->Arg(kLibunwind);

void BM_UnwindQsort(benchmark::State& state) {
    if (state.range(0) == kLibunwind && rzcrashtest::UnwindOracle::get() == nullptr) {
        state.SkipWithError("libunwind.so.8 is not installed");
        return;
    }
    // Lives on this stack frame and reaches walkRepeatedly as the untyped context that probe
    // passes on.
    Run run{&state, Walker(state.range(0))};
    rzcrash_unwind_target_qsort(probe, &run);
}
BENCHMARK(BM_UnwindQsort)->ArgName("libunwind")->Arg(kOurs)->Arg(kLibunwind);

}  // namespace
