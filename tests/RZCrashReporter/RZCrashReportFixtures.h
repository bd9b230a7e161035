// A fixed crash log, built field by field with the reader's copy of the
// schema, for tests of the report model and of the text reports. Tests
// change or remove parts (set a section's pointer to null, a count to 0)
// before taking its bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "RZCrashReporter/rzcrash.pb-c.h"
#include "platform/base/Value.h"

namespace rzcrashtest {

// Holds a complete crash report message as plain members and serialises it on request. The
// constructor fills the members and links them by pointer into one tree under report; a test then
// edits the public members, and bytes() packs whatever the tree holds at that moment. The object
// owns the storage behind those links, apart from the string literals, so it must stay alive and
// in place while the tree is used.
class FixedLog {
public:
    FixedLog() {
        // The generated init functions zero a message and set its descriptor, which packing relies
        // on. They must run before any field is set, since they overwrite the whole struct.
        rzcrash__crash_report__init(&report);
        rzcrash__crash_report__system_info__init(&system);
        // An optional number is packed only when its has_ flag is set. Strings and sub-messages
        // have no flag; a null pointer means absent.
        system.has_operating_system = 1;
        system.operating_system = RZCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__MAC_OS_X;
        // The generated fields are plain char*, hence the casts. The literals are neither written
        // nor freed here, so a test may repoint a field but must not change the text or release
        // this message with the library's free function.
        system.os_version = const_cast<char*>("6.1.0");
        system.os_build = const_cast<char*>("Debian 12");
        system.has_architecture = 1;
        system.architecture = RZCRASH__ARCHITECTURE__X86_64;
        system.has_timestamp = 1;
        system.timestamp = 1433147400;  // 2015-06-01T08:30:00Z
        report.system_info = &system;

        rzcrash__crash_report__application_info__init(&application);
        application.identifier = const_cast<char*>("de.varnholt.expeditions");
        application.version = const_cast<char*>("42");
        report.application_info = &application;

        // One processor record serves the machine section and the three images, so changing it
        // changes all four places in the packed log.
        rzcrash__crash_report__processor__init(&cpu);
        cpu.has_encoding = 1;
        cpu.encoding = RZCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_MACH;
        cpu.has_type = 1;
        cpu.type = 0x1000007;
        cpu.has_subtype = 1;
        cpu.subtype = 3;
        rzcrash__crash_report__machine_info__init(&machine);
        machine.model = const_cast<char*>("x86_64");
        machine.processor = &cpu;
        machine.has_processor_count = 1;
        machine.processor_count = 4;
        machine.has_logical_processor_count = 1;
        machine.logical_processor_count = 8;
        report.machine_info = &machine;

        rzcrash__crash_report__process_info__init(&process);
        process.process_name = const_cast<char*>("expeditions");
        process.has_process_id = 1;
        process.process_id = 4242;
        process.process_path = const_cast<char*>("/opt/expeditions/bin/expeditions");
        process.parent_process_name = const_cast<char*>("bash");
        process.has_parent_process_id = 1;
        process.parent_process_id = 4000;
        process.has_native = 1;
        process.native = 1;
        process.has_start_time = 1;
        process.start_time = 1433147300;
        report.process_info = &process;

        rzcrash__crash_report__signal__init(&signal);
        signal.name = const_cast<char*>("SIGSEGV");
        signal.code = const_cast<char*>("SEGV_MAPERR");
        signal.has_address = 1;
        signal.address = 0x10;
        report.signal = &signal;

        rzcrash__crash_report__report_info__init(&info);
        // Bytes a0 to af, distinct from the app image's 00 to 0f, so a mix-up of the two UUIDs
        // shows.
        for (int i = 0; i < 16; i++) uuid[i] = uint8_t(0xa0 + i);
        info.has_uuid = 1;
        info.uuid.len = 16;
        info.uuid.data = uuid;
        report.report_info = &info;

        // Images: the app, libc, a library with a long name.
        for (int i = 0; i < 16; i++) appUUID[i] = uint8_t(i);
        const char* names[3] = {"/opt/expeditions/bin/expeditions", "/lib/x86_64-linux-gnu/libc.so.6",
                                "/usr/lib/x86_64-linux-gnu/libAVeryLongLibraryNameThatNeedsCutting.so.1"};
        // With its size, the app covers 0x400000 to 0x40ffff. The third image is a single byte
        // long, so its base is the sole address inside it.
        const uint64_t bases[3] = {0x400000, 0x7f0000000000, 0x7f1000000000};
        const uint64_t sizes[3] = {0x10000, 0x200000, 0x1};
        for (int i = 0; i < 3; i++) {
            rzcrash__crash_report__binary_image__init(&images[i]);
            images[i].name = const_cast<char*>(names[i]);
            images[i].has_base_address = 1;
            images[i].base_address = bases[i];
            images[i].has_size = 1;
            images[i].size = sizes[i];
            images[i].code_type = &cpu;
            // Repeated messages are packed through an array of pointers, so the values and the
            // pointers to them are kept side by side.
            imagePointers[i] = &images[i];
        }
        // The other two images keep the flag at 0 and are packed without a UUID.
        images[0].has_uuid = 1;
        images[0].uuid.len = 16;
        images[0].uuid.data = appUUID;
        // Packing goes by this count, so setting it to 0 removes the images even though the
        // pointer stays.
        report.n_binary_images = 3;
        report.binary_images = imagePointers;

        // Thread 0 crashed: in libc (with a symbol), in the app (with a symbol),
        // outside every image. Thread 1: one frame in the long-named library.
        rzcrash__crash_report__symbol__init(&abortSymbol);
        abortSymbol.name = const_cast<char*>("_abort");
        abortSymbol.has_start_address = 1;
        abortSymbol.start_address = 0x7f0000001000;
        rzcrash__crash_report__symbol__init(&mainSymbol);
        mainSymbol.name = const_cast<char*>("main");
        mainSymbol.has_start_address = 1;
        mainSymbol.start_address = 0x401000;
        // The first pc is 0x10 past _abort and 0x1010 into libc; the second is 0x234 past main.
        // The third falls in no image. The fourth equals the base of the one-byte library and
        // belongs to thread 1.
        const uint64_t pcs[4] = {0x7f0000001010, 0x401234, 0xdead0000, 0x7f1000000000};
        for (int i = 0; i < 4; i++) {
            rzcrash__crash_report__thread__stack_frame__init(&frames[i]);
            frames[i].has_pc = 1;
            frames[i].pc = pcs[i];
            framePointers[i] = &frames[i];
        }
        // Frames 2 and 3 keep a null symbol and read as frames without symbol information.
        frames[0].symbol = &abortSymbol;
        frames[1].symbol = &mainSymbol;
        const char* registerNames[9] = {"rax", "rbx", "rcx", "rdx", "rdi", "rsi", "rbp", "rsp", "rip"};
        for (int i = 0; i < 9; i++) {
            rzcrash__crash_report__thread__register_value__init(&registers[i]);
            registers[i].name = const_cast<char*>(registerNames[i]);
            registers[i].has_value = 1;
            // Values run from 0x1000 for rax to 0x9000 for rip. They are markers for telling
            // registers apart, so rip does not match the pc of frame 0.
            registers[i].value = 0x1000u * uint64_t(i + 1);
            registerPointers[i] = &registers[i];
        }
        for (int t = 0; t < 2; t++) {
            rzcrash__crash_report__thread__init(&threads[t]);
            threads[t].has_thread_number = 1;
            threads[t].thread_number = uint32_t(t);
            // The flag is set for both threads, so thread 1 states explicitly that it did not
            // crash.
            threads[t].has_crashed = 1;
            threads[t].crashed = t == 0;
            threadPointers[t] = &threads[t];
        }
        threads[0].n_frames = 3;
        threads[0].frames = framePointers;
        threads[0].n_registers = 9;
        threads[0].registers = registerPointers;
        // Both threads share one frame array: thread 0 takes the first three pointers, thread 1
        // starts at the fourth. Thread 1 has no registers.
        threads[1].n_frames = 1;
        threads[1].frames = framePointers + 3;
        report.n_threads = 2;
        report.threads = threadPointers;
    }
    // A copy would still point into the object it was copied from, so edits to the copy's sections
    // would not reach its packed bytes.
    FixedLog(const FixedLog&) = delete;
    FixedLog& operator=(const FixedLog&) = delete;

    // The log is an 8-byte header, seven magic characters and the version number 1, followed by
    // the packed message. The size is worked out anew on each call and the pack fills exactly that
    // much, so a test can change members between two calls and get two different logs.
    platform::Bytes bytes() const {
        platform::Bytes out = {'r', 'z', 'c', 'r', 'a', 's', 'h', 1};
        size_t size = rzcrash__crash_report__get_packed_size(&report);
        out.resize(8 + size);
        rzcrash__crash_report__pack(&report, out.data() + 8);
        return out;
    }

    // The root of the tree; the members below are reached from it through pointers set in the
    // constructor.
    Rzcrash__CrashReport report;
    Rzcrash__CrashReport__SystemInfo system;
    Rzcrash__CrashReport__ApplicationInfo application;
    Rzcrash__CrashReport__Processor cpu;
    Rzcrash__CrashReport__MachineInfo machine;
    Rzcrash__CrashReport__ProcessInfo process;
    Rzcrash__CrashReport__Signal signal;
    Rzcrash__CrashReport__ReportInfo info;
    uint8_t uuid[16];
    uint8_t appUUID[16];
    Rzcrash__CrashReport__BinaryImage images[3];
    // Tests that edit an image go through images; this array is what the packer follows.
    Rzcrash__CrashReport__BinaryImage* imagePointers[3];
    Rzcrash__CrashReport__Symbol abortSymbol;
    Rzcrash__CrashReport__Symbol mainSymbol;
    Rzcrash__CrashReport__Thread__StackFrame frames[4];
    Rzcrash__CrashReport__Thread__StackFrame* framePointers[4];
    Rzcrash__CrashReport__Thread__RegisterValue registers[9];
    Rzcrash__CrashReport__Thread__RegisterValue* registerPointers[9];
    Rzcrash__CrashReport__Thread threads[2];
    Rzcrash__CrashReport__Thread* threadPointers[2];
};

}  // namespace rzcrashtest
