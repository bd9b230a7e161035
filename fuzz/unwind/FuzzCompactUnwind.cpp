// The compact unwind section reader on arbitrary bytes: index and page
// searches, decoding, and applying an entry to a frame inside the input.
#include "FuzzInput.h"
#include "RZCrashReporter/Source/Mach/RZCrashCompactUnwind.h"

// Opens the input as a compact unwind section once per cpu number and looks up five pcs in each.
// An entry that is found goes on to decoding and then to a frame; a failed step skips to the next
// pc or cpu.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (!in.viewed) return 0;
    const uint32_t cpus[] = {7, 0x01000007, 0x0100000C};
    for (uint32_t cpu : cpus) {
        rzcrash_compact_unwind_reader reader;
        if (rzcrash_compact_unwind_reader_init(&reader, &in.mobj, cpu) != RZCRASH_STATUS_OK) continue;
        // Two of the pcs are the halves of one input word, both 0 when the input is shorter than
        // 36 bytes.
        const uint32_t pcs[] = {0, 0x1000, uint32_t(in.word(28)), uint32_t(in.word(28) >> 32), 0xFFFFFFFF};
        for (uint32_t pc : pcs) {
            uint32_t function = 0, encoding = 0;
            if (rzcrash_compact_unwind_find_entry(&reader, pc, &function, &encoding) != RZCRASH_STATUS_OK) continue;
            rzcrash_compact_unwind_entry entry;
            if (rzcrash_compact_unwind_entry_decode(&entry, cpu, encoding) != RZCRASH_STATUS_OK) continue;
            rzcrash_thread_state frame;
            rzcrash_thread_state_init_for_cpu(&frame, RZCRASH_CPU_TYPE_ARM64);
            for (uint32_t r = 0; r < rzcrash_thread_state_reg_count(&frame); r++)
                rzcrash_thread_state_set_reg(&frame, r, in.base() + (r * 16) % size);
            rzcrash_thread_state caller;
            // The modulo keeps the function address inside the input.
            rzcrash_compact_unwind_apply(&in.task, in.base() + function % size, &frame, &entry, &caller);
        }
    }
    return 0;
}
