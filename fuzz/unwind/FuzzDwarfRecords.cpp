// The CIE and FDE parsers and the record search on arbitrary section bytes.
#include "FuzzInput.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfSection.h"

// Runs the record search and the CIE, FDE and pointer parsers over the same bytes, once for each
// mix of pointer width and section kind. Results are dropped, since only the reads matter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (!in.viewed) return 0;
    // Bit 0 is the width and bit 1 the section kind, so flags 2 means 32-bit debug frame.
    for (int flags = 0; flags < 4; flags++) {
        bool m64 = flags & 1, debugFrame = flags & 2;
        rzcrash_dwarf_frame_reader reader;
        rzcrash_dwarf_frame_reader_init(&reader, &in.mobj, &rzcrash_byte_order_host, m64, debugFrame);
        rzcrash_dwarf_fde_info fde;
        rzcrash_dwarf_frame_reader_find_fde(&reader, 0, in.base() + size / 2, &fde);
        rzcrash_dwarf_frame_reader_find_fde(&reader, 0, in.word(8), &fde);
        rzcrash_dwarf_pointer_context context;
        rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_reversed, m64);
        // Parsing starts at up to 64 offsets, which bounds the work for large inputs.
        for (size_t at = 0; at < size && at < 64; at++) {
            rzcrash_dwarf_cie_info cie;
            rzcrash_dwarf_cie_info_init(&cie, &in.mobj, &rzcrash_byte_order_host, &context, in.base() + at);
            rzcrash_dwarf_fde_info_init(&fde, &in.mobj, &rzcrash_byte_order_reversed, in.base() + at, debugFrame, m64);
            uint64_t value, used;
            rzcrash_dwarf_read_pointer(&context, &in.mobj, in.base(), at, data[at], &value, &used);
        }
    }
    return 0;
}
