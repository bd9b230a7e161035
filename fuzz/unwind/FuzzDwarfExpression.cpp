// The expression evaluator on arbitrary programs, in both widths; memory
// reads can only reach the input.
#include "FuzzInput.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (!in.viewed) return 0;
    rzcrash_thread_state frame;
    rzcrash_thread_state_init_for_cpu(&frame, RZCRASH_CPU_TYPE_X86_64);
    for (uint32_t r = 0; r < 8; r++) rzcrash_thread_state_set_reg(&frame, r, in.base() + r * 4);
    uint64_t initial[2] = {in.base(), in.base() + size - 1};
    for (bool m64 : {false, true}) {
        uint64_t result;
        rzcrash_dwarf_expression_eval(&in.mobj, &in.task, &frame, &rzcrash_byte_order_host, m64, in.base(), 0, size,
                                      initial, uint32_t(size % 3), &result);
    }
    return 0;
}
