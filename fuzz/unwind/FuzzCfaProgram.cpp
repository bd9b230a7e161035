// Call frame programs on arbitrary bytes, then their rules applied to a frame
// whose registers point into the input (the only readable memory).
#include "FuzzInput.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfUnwind.h"

// Builds a CIE, pointer width, starting pc and cpu from the first four input bytes and runs the
// rest as a call frame program; an input of exactly four bytes gives an empty program. The state
// left by the program is then applied to a frame, so a program that fails to evaluate ends the run
// before that step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (!in.viewed || size < 4) return 0;
    rzcrash_dwarf_cie_info cie{};
    cie.code_alignment_factor = data[0] & 7;
    cie.data_alignment_factor = int8_t(data[1]);
    cie.return_address_register = data[2] & 0x3F;
    cie.has_augmentation_data = data[3] & 1;
    cie.has_pointer_encoding = data[3] & 2;
    cie.pointer_encoding = 0x1B;
    bool m64 = data[3] & 4;
    rzcrash_dwarf_pointer_context context;
    rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_host, m64);

    rzcrash_dwarf_cfa_state state;
    rzcrash_dwarf_cfa_state_init(&state);
    uint64_t pc = (data[3] & 8) ? 0 : 0x1000 + data[0];
    if (rzcrash_dwarf_cfa_program_eval(&state, &in.mobj, pc, 0x1000, &cie, &context, &rzcrash_byte_order_host, m64,
                                       in.base(), 4, size - 4) != RZCRASH_STATUS_OK)
        return 0;
    rzcrash_thread_state frame;
    rzcrash_thread_state_init_for_cpu(&frame, (data[3] & 16) ? RZCRASH_CPU_TYPE_ARM64 : RZCRASH_CPU_TYPE_X86_64);
    // Register values wrap around the input: at size 20, register 3 gets offset 24 % 20 = 4.
    for (uint32_t r = 0; r < rzcrash_thread_state_reg_count(&frame); r++)
        rzcrash_thread_state_set_reg(&frame, r, in.base() + (r * 8) % size);
    rzcrash_thread_state caller;
    rzcrash_dwarf_cfa_state_apply(&state, &in.task, &cie, &frame, &rzcrash_byte_order_host, &caller);
    return 0;
}
