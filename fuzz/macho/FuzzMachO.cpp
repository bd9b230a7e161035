// The Mach-O reader on arbitrary bytes. The bytes are the whole task: any read
// outside them is a fault the sanitizers report, any hang a timeout.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"

namespace {

void touch(const rzcrash_task_memory& mobj) {
    const auto* p = static_cast<const volatile uint8_t*>(
        rzcrash_task_memory_remap(&mobj, rzcrash_task_memory_task_address(&mobj), 0, rzcrash_task_memory_length(&mobj)));
    if (p == nullptr) return;
    uint8_t sum = 0;
    for (uint64_t i = 0; i < rzcrash_task_memory_length(&mobj); i++) sum = uint8_t(sum + p[i]);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so that the task ends exactly where the input ends.
    std::vector<uint8_t> bytes(data, data + size);
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
    uint64_t base = reinterpret_cast<uintptr_t>(bytes.data());

    rzcrash_macho_image image;
    if (rzcrash_macho_image_init(&image, &task, "fuzz", base) != RZCRASH_STATUS_OK) return 0;

    int commands = 0;
    for (const rzcrash_load_command* cmd = rzcrash_macho_image_next_command(&image, nullptr); cmd != nullptr;
         cmd = rzcrash_macho_image_next_command(&image, cmd)) {
        if (++commands > 100000) __builtin_trap();  // the walk must end
    }

    const char* segments[] = {"__TEXT", "__DATA", "__LINKEDIT", "__DATA_CONST"};
    const char* sections[] = {"__text", "__eh_frame", "__unwind_info", "__const", "__cstring", "__data", "__objc_const"};
    for (const char* segment : segments) {
        rzcrash_macho_segment_map map;
        if (rzcrash_macho_image_map_segment(&image, segment, &map) == RZCRASH_STATUS_OK) {
            touch(map.mobj);
            rzcrash_macho_image_map_free(&map);
        }
        for (const char* section : sections) {
            rzcrash_task_memory mobj;
            if (rzcrash_macho_image_map_section(&image, segment, section, &mobj) != RZCRASH_STATUS_OK) continue;
            touch(mobj);
            // Strings starting anywhere in the section run to a NUL or to the
            // end of the input.
            rzcrash_macho_string string;
            rzcrash_macho_string_init(&string, &image, rzcrash_task_memory_task_address(&mobj));
            uint64_t length;
            const char* pointer;
            if (rzcrash_macho_string_length(&string, &length) == RZCRASH_STATUS_OK &&
                rzcrash_macho_string_pointer(&string, &pointer) == RZCRASH_STATUS_OK && length > 0) {
                if (strlen(pointer) != length) __builtin_trap();
            }
            rzcrash_macho_string_free(&string);
            rzcrash_task_memory_free(&mobj);
        }
    }
    uint8_t uuid[16];
    rzcrash_macho_image_uuid(&image, uuid);
    rzcrash_macho_image_contains_address(&image, base + size / 2);
    rzcrash_macho_image_free(&image);
    return 0;
}
