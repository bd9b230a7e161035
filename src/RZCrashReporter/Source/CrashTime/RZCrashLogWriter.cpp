// The crash log writer. init and set_exception run while the process is
// healthy and may allocate; everything from rzcrash_log_writer_write down runs
// in a signal handler with the other threads stopped, so it uses only the
// stack, the writer's prepared values and raw system calls.
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriter.h"

#include <setjmp.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriterEncoder.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "RZCrashReporter/Source/Setup/RZCrashProcessInfo.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalNames.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSymbolLookup.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "platform/base/Uuid.h"

namespace {

// Field numbers of rzcrash.CrashReport and its messages (rzcrash.proto).
enum ReportField : uint32_t {
    kReportSystemInfo = 1,
    kReportApplicationInfo = 2,
    kReportThreads = 3,
    kReportBinaryImages = 4,
    kReportException = 5,
    kReportSignal = 6,
    kReportProcessInfo = 7,
    kReportMachineInfo = 8,
    kReportReportInfo = 9,
};

// The architecture this program was built for, as the schema names it.
constexpr int32_t kHostArchitecture =
#if defined(__x86_64__)
    RZCRASH_LOG_ARCH_X86_64;
#else
    RZCRASH_LOG_ARCH_UNKNOWN;
#endif

// This is not one of the operating systems the schema names; a named one
// would make readers apply its symbol and path rules to our logs.
constexpr int32_t kHostOperatingSystem = RZCRASH_LOG_OS_UNKNOWN;

char* copy_string(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

char* copy_string_or_empty(const char* s) { return strdup(s != nullptr ? s : ""); }

// Required strings are never left out: an absent one would make the log
// unreadable as a whole.
const char* required(const char* s) { return s != nullptr ? s : ""; }

// Copies text into room of `size` bytes (NUL included); what does not fit is
// cut before the character it would split. Null copies as "".
void copy_text(char* room, size_t size, const char* text) {
    size_t n = 0;
    if (text != nullptr)
        while (n + 1 < size && text[n] != 0) n++;
    if (text != nullptr && text[n] != 0)
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;  // cut before a continuation byte's lead
    for (size_t i = 0; i < n; i++) room[i] = text[i];
    room[n] = 0;
}

size_t pack_string(rzcrash_output_file* file, uint32_t field, const char* value) {
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_STRING, value);
}

size_t pack_u32(rzcrash_output_file* file, uint32_t field, uint32_t value) {
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_UINT32, &value);
}

size_t pack_u64(rzcrash_output_file* file, uint32_t field, uint64_t value) {
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_UINT64, &value);
}

size_t pack_bool(rzcrash_output_file* file, uint32_t field, bool value) {
    uint8_t byte = value ? 1 : 0;
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_BOOL, &byte);
}

size_t pack_enum(rzcrash_output_file* file, uint32_t field, int32_t value) {
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_ENUM, &value);
}

size_t pack_bytes(rzcrash_output_file* file, uint32_t field, const uint8_t* data, size_t length) {
    ProtobufCBinaryData bytes = {length, const_cast<uint8_t*>(data)};
    return rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_BYTES, &bytes);
}

// Writes a submessage the only way that needs no buffer: measure, pack the
// tag and length, write. `section` is called with null, then with the file.
// What was written is what counts: a message whose content changed between
// the two passes makes every message around it differ from its measure too,
// which write_whole_message sees.
template <class Section>
size_t pack_message(rzcrash_output_file* file, uint32_t field, Section section) {
    uint32_t length = uint32_t(section(nullptr));
    size_t size = rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_MESSAGE, &length);
    return size + (file != nullptr ? section(file) : length);
}

// A message of the report itself, written only as measured: one whose content
// changed between measuring and writing (memory that went away under a stack
// walk, a thread that did not stop) would leave a length that lies, and the
// rest of the log would not decode. It is taken back and written again; false
// when it never held still (nothing of it is left then).
template <class Section>
bool write_whole_message(rzcrash_output_file* file, uint32_t field, Section section) {
    for (int attempt = 0; attempt < 3; attempt++) {
        const uint64_t start = file->position;
        const uint32_t length = uint32_t(section(nullptr));
        rzcrash_writer_pack(file, field, PROTOBUF_C_TYPE_MESSAGE, &length);
        if (section(file) == length) return true;
        rzcrash_output_file_rewind(file, start);
    }
    return false;
}

// Moves `thread` to the front of the list, adding it when the list does not
// hold it (the last entry gives way when the list is full). Returns the new
// count.
size_t put_first(rzcrash_thread_t* threads, size_t count, size_t capacity, rzcrash_thread_t thread) {
    size_t at = 0;
    while (at < count && threads[at] != thread) at++;
    if (at == count) {
        if (count < capacity) count++;
        at = count - 1;
    }
    for (size_t i = at; i > 0; i--) threads[i] = threads[i - 1];
    threads[0] = thread;
    return count;
}

// The symbol a lookup reported for one frame, kept on the writer's stack.
struct FrameSymbol {
    bool found = false;
    uint64_t start_address = 0;
    char name[RZCRASH_SYMBOL_NAME_SIZE] = {};
};

void take_symbol(uint64_t address, const char* name, void* context) {
    auto* symbol = static_cast<FrameSymbol*>(context);
    size_t n = 0;
    while (n + 1 < sizeof symbol->name && name[n] != 0) {
        symbol->name[n] = name[n];
        n++;
    }
    symbol->name[n] = 0;
    symbol->start_address = address;
    symbol->found = true;
}

// The frame's symbol, when the writer's strategy asks for one.
void look_up_symbol(const rzcrash_log_writer* writer, rzcrash_image_list* image_list, uint64_t pc,
                    FrameSymbol* symbol) {
    if (writer->symbol_strategy == 0 || image_list == nullptr) return;
    rzcrash_image_list_mark_reading(image_list, true);
    if (rzcrash_image* image = rzcrash_image_list_find_address(image_list, pc)) {
        rzcrash_symbol_cache cache;
        rzcrash_symbol_cache_init(&cache);
        rzcrash_symbol_lookup(image, writer->symbol_strategy, &cache, pc, take_symbol, symbol);
        rzcrash_symbol_cache_free(&cache);
    }
    rzcrash_image_list_mark_reading(image_list, false);
}

size_t write_frame(rzcrash_output_file* file, uint64_t pc, const FrameSymbol& symbol) {
    size_t size = pack_u64(file, 3, pc);
    if (symbol.found) {
        size += pack_message(file, 6, [&symbol](rzcrash_output_file* f) {
            return rzcrash_writer_write_symbol(f, symbol.name, symbol.start_address);
        });
    }
    return size;
}

size_t write_system_info(rzcrash_output_file* file, const char* version, const char* build, int64_t timestamp) {
    size_t size = pack_enum(file, 1, kHostOperatingSystem);
    size += pack_string(file, 2, required(version));
    if (build != nullptr) size += pack_string(file, 5, build);
    size += pack_enum(file, 3, kHostArchitecture);
    size += rzcrash_writer_pack(file, 4, PROTOBUF_C_TYPE_INT64, &timestamp);
    return size;
}

size_t write_register(rzcrash_output_file* file, const char* name, uint64_t value) {
    size_t size = pack_string(file, 1, required(name));
    size += pack_u64(file, 2, value);
    return size;
}

}  // namespace

extern "C" {

rzcrash_status rzcrash_log_writer_init(rzcrash_log_writer* writer, const char* app_identifier,
                                       const char* app_version, uint32_t symbol_strategy, bool user_requested) {
    std::memset(writer, 0, sizeof *writer);
    writer->symbol_strategy = symbol_strategy;
    writer->user_requested = user_requested;

    std::optional<platform::Bytes> uuid = platform::uuidBytesFromString(platform::newUuidString());
    if (uuid && uuid->size() == sizeof writer->uuid) std::memcpy(writer->uuid, uuid->data(), sizeof writer->uuid);

    writer->application_info.app_identifier = copy_string_or_empty(app_identifier);
    writer->application_info.app_version = copy_string_or_empty(app_version);

    // The process facts come first, but their absence no longer cuts the rest
    // short: every later value is gathered regardless.
    rzcrash_status result = RZCRASH_STATUS_OK;
    std::shared_ptr<BITRZCrashProcessInfo> process = BITRZCrashProcessInfo::currentProcessInfo();
    if (process == nullptr) {
        result = RZCRASH_STATUS_INVALID_ARGUMENT;
    } else {
        writer->process_info.process_id = uint32_t(process->processID());
        if (process->processName()) writer->process_info.process_name = copy_string(process->processName()->c_str());
        writer->process_info.start_time = uint64_t(process->startTime().tv_sec);
        writer->process_info.parent_process_id = uint32_t(process->parentProcessID());

        std::shared_ptr<BITRZCrashProcessInfo> parent =
            BITRZCrashProcessInfo::initWithProcessID(pid_t(process->parentProcessID()));
        if (parent != nullptr && parent->processName())
            writer->process_info.parent_process_name = copy_string(parent->processName()->c_str());
    }
    writer->process_info.process_path = rzcrash_copy_executable_path();

    writer->machine_info.model = rzcrash_sysctl_copy_string("hw.machine");
    int32_t value = 0;
    if (rzcrash_sysctl_read_int("hw.cputype", &value)) writer->machine_info.cpu_type = value;
    if (rzcrash_sysctl_read_int("hw.cpusubtype", &value)) writer->machine_info.cpu_subtype = value;
    if (rzcrash_sysctl_read_int("hw.physicalcpu_max", &value)) writer->machine_info.processor_count = uint32_t(value);
    if (rzcrash_sysctl_read_int("hw.logicalcpu_max", &value))
        writer->machine_info.logical_processor_count = uint32_t(value);

    // Native unless the system says otherwise.
    int32_t native = 1;
    writer->process_info.native = !(rzcrash_sysctl_read_int("sysctl.proc_native", &native) && native == 0);

    writer->system_info.build = rzcrash_sysctl_copy_string("kern.osversion");
    char* release = rzcrash_sysctl_copy_string("kern.osrelease");
    writer->system_info.version = copy_string_or_empty(release);
    free(release);

    // Publish the complete writer to a crash on another thread.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return result;
}

bool rzcrash_log_writer_set_exception(rzcrash_log_writer* writer, const char* name, const char* reason,
                                      const uint64_t* callstack, size_t callstack_count) {
    // Two threads may throw at once; the first exception is the one reported.
    static std::atomic<bool> claimed{false};
    bool expected = false;
    if (writer->uncaught_exception.has_exception || !claimed.compare_exchange_strong(expected, true)) return false;

    copy_text(writer->uncaught_exception.name, sizeof writer->uncaught_exception.name, name);
    copy_text(writer->uncaught_exception.reason, sizeof writer->uncaught_exception.reason, reason);
    size_t count = callstack != nullptr ? callstack_count : 0;
    if (count > RZCRASH_LOG_MAX_FRAMES) count = RZCRASH_LOG_MAX_FRAMES;
    for (size_t i = 0; i < count; i++) writer->uncaught_exception.callstack[i] = callstack[i];
    writer->uncaught_exception.callstack_count = count;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    writer->uncaught_exception.has_exception = true;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    claimed.store(false);
    return true;
}

void rzcrash_log_writer_set_main_image(rzcrash_log_writer* writer, rzcrash_image_list* image_list) {
    rzcrash_image_list_mark_reading(image_list, true);
    const rzcrash_image* first = rzcrash_image_list_next(image_list, nullptr);
    if (first != nullptr) {
        rzcrash_image copy = *first;
        copy.name = copy_string(first->name);
        copy.node = nullptr;
        copy.retired_next = nullptr;
        writer->main_image = copy;
        writer->has_main_image = copy.name != nullptr;
    }
    rzcrash_image_list_mark_reading(image_list, false);
}

rzcrash_status rzcrash_log_writer_finish(rzcrash_log_writer*) { return RZCRASH_STATUS_OK; }

void rzcrash_log_writer_release(rzcrash_log_writer* writer) {
    free(writer->application_info.app_identifier);
    free(writer->application_info.app_version);
    free(writer->process_info.process_name);
    free(writer->process_info.process_path);
    free(writer->process_info.parent_process_name);
    free(writer->system_info.version);
    free(writer->system_info.build);
    free(writer->machine_info.model);
    if (writer->has_main_image) free(writer->main_image.name);
    std::memset(writer, 0, sizeof *writer);
}

size_t rzcrash_writer_write_report_info(rzcrash_output_file* file, const rzcrash_log_writer* writer) {
    size_t size = pack_bool(file, 1, writer->user_requested);
    size += pack_bytes(file, 2, writer->uuid, sizeof writer->uuid);
    return size;
}

size_t rzcrash_writer_write_system_info(rzcrash_output_file* file, const rzcrash_log_writer* writer,
                                        int64_t timestamp) {
    return write_system_info(file, writer->system_info.version, writer->system_info.build, timestamp);
}

size_t rzcrash_writer_write_processor_info(rzcrash_output_file* file, uint64_t cpu_type, uint64_t cpu_subtype) {
    size_t size = pack_enum(file, 1, RZCRASH_LOG_TYPE_ENCODING_MACH);
    size += pack_u64(file, 2, cpu_type);
    size += pack_u64(file, 3, cpu_subtype);
    return size;
}

size_t rzcrash_writer_write_machine_info(rzcrash_output_file* file, const rzcrash_log_writer* writer) {
    size_t size = 0;
    if (writer->machine_info.model != nullptr) size += pack_string(file, 1, writer->machine_info.model);
    size += pack_message(file, 2, [writer](rzcrash_output_file* f) {
        return rzcrash_writer_write_processor_info(f, uint64_t(writer->machine_info.cpu_type),
                                                   uint64_t(writer->machine_info.cpu_subtype));
    });
    size += pack_u32(file, 3, writer->machine_info.processor_count);
    size += pack_u32(file, 4, writer->machine_info.logical_processor_count);
    return size;
}

size_t rzcrash_writer_write_app_info(rzcrash_output_file* file, const char* app_identifier, const char* app_version) {
    size_t size = pack_string(file, 1, required(app_identifier));
    size += pack_string(file, 2, required(app_version));
    return size;
}

size_t rzcrash_writer_write_process_info(rzcrash_output_file* file, const rzcrash_log_writer* writer) {
    size_t size = 0;
    if (writer->process_info.process_name != nullptr) size += pack_string(file, 1, writer->process_info.process_name);
    size += pack_u32(file, 2, writer->process_info.process_id);
    if (writer->process_info.process_path != nullptr) size += pack_string(file, 3, writer->process_info.process_path);
    if (writer->process_info.parent_process_name != nullptr)
        size += pack_string(file, 4, writer->process_info.parent_process_name);
    size += pack_u32(file, 5, writer->process_info.parent_process_id);
    size += pack_bool(file, 6, writer->process_info.native);
    size += pack_u64(file, 7, writer->process_info.start_time);
    return size;
}

size_t rzcrash_writer_write_thread_frame(rzcrash_output_file* file, const rzcrash_log_writer* writer,
                                         rzcrash_image_list* image_list, uint64_t pc) {
    FrameSymbol symbol;
    look_up_symbol(writer, image_list, pc, &symbol);
    return write_frame(file, pc, symbol);
}

size_t rzcrash_writer_write_symbol(rzcrash_output_file* file, const char* name, uint64_t start_address) {
    size_t size = pack_string(file, 1, required(name));
    size += pack_u64(file, 2, start_address);
    return size;
}

size_t rzcrash_writer_write_thread(rzcrash_output_file* file, const rzcrash_log_writer* writer,
                                   rzcrash_image_list* image_list, rzcrash_thread_t thread, uint32_t thread_number,
                                   const rzcrash_thread_state* state, bool crashed) {
    size_t size = pack_u32(file, 1, thread_number);
    size += pack_bool(file, 3, crashed);

    rzcrash_thread_state captured;
    if (state == nullptr) {
        if (rzcrash_thread_state_from_thread(&captured, thread) != RZCRASH_STATUS_OK) return size;
        state = &captured;
    }

    rzcrash_frame_cursor cursor;
    if (rzcrash_frame_cursor_init(&cursor, rzcrash_task_self(), state, image_list) != RZCRASH_STATUS_OK) {
        rzcrash_frame_cursor_free(&cursor);
        return size;
    }
    if (rzcrash_frame_cursor_next(&cursor) != RZCRASH_FRAME_OK) {
        rzcrash_frame_cursor_free(&cursor);
        return size;
    }

    for (uint32_t depth = 0; depth < RZCRASH_LOG_MAX_FRAMES; depth++) {
        if (depth == 0 && crashed) {
            // Only the crashed thread carries registers, ahead of its frames.
            size_t count = rzcrash_frame_cursor_get_regcount(&cursor);
            for (uint32_t reg = 0; reg < count; reg++) {
                const char* name = rzcrash_frame_cursor_get_regname(&cursor, reg);
                uint64_t value = 0;
                if (rzcrash_frame_cursor_get_reg(&cursor, reg, &value) != RZCRASH_FRAME_OK) value = 0;
                size += pack_message(file, 4, [name, value](rzcrash_output_file* f) {
                    return write_register(f, name, value);
                });
            }
        }
        uint64_t pc = 0;
        if (rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc) != RZCRASH_FRAME_OK) break;
        // One lookup serves both passes over the frame.
        FrameSymbol symbol;
        look_up_symbol(writer, image_list, pc, &symbol);
        size += pack_message(file, 2, [pc, &symbol](rzcrash_output_file* f) { return write_frame(f, pc, symbol); });
        if (rzcrash_frame_cursor_next(&cursor) != RZCRASH_FRAME_OK) break;
    }
    rzcrash_frame_cursor_free(&cursor);
    return size;
}

size_t rzcrash_writer_write_binary_image(rzcrash_output_file* file, const rzcrash_image* image) {
    size_t size = pack_u64(file, 2, image->size);
    size += pack_u64(file, 1, image->header_address);
    size += pack_string(file, 3, required(image->name));
    if (image->has_uuid) size += pack_bytes(file, 4, image->uuid, sizeof image->uuid);
    size += pack_message(file, 5, [image](rzcrash_output_file* f) {
        return rzcrash_writer_write_processor_info(f, image->cpu_type, image->cpu_subtype);
    });
    return size;
}

size_t rzcrash_writer_write_exception(rzcrash_output_file* file, const rzcrash_log_writer* writer,
                                      rzcrash_image_list* image_list) {
    size_t size = pack_string(file, 1, required(writer->uncaught_exception.name));
    size += pack_string(file, 2, required(writer->uncaught_exception.reason));
    size_t count = writer->uncaught_exception.callstack_count;
    if (count > RZCRASH_LOG_MAX_FRAMES) count = RZCRASH_LOG_MAX_FRAMES;
    for (size_t i = 0; i < count; i++) {
        uint64_t pc = writer->uncaught_exception.callstack[i];
        size += pack_message(file, 3, [writer, image_list, pc](rzcrash_output_file* f) {
            return rzcrash_writer_write_thread_frame(f, writer, image_list, pc);
        });
    }
    return size;
}

size_t rzcrash_writer_write_mach_signal(rzcrash_output_file* file, const rzcrash_log_mach_signal_info* mach_info) {
    size_t size = pack_u64(file, 1, uint64_t(int64_t(mach_info->type)));
    for (uint32_t i = 0; i < mach_info->code_count; i++) size += pack_u64(file, 2, mach_info->code[i]);
    return size;
}

size_t rzcrash_writer_write_signal(rzcrash_output_file* file, const rzcrash_log_signal_info* siginfo) {
    // Room for "#" and any int with its sign.
    char name[16];
    char code[16];
    const rzcrash_log_bsd_signal_info* bsd = siginfo->bsd_info;
    size_t size = pack_string(file, 1, rzcrash_signal_name_or_number(bsd->signo, name, sizeof name));
    size += pack_string(file, 2, rzcrash_signal_code_name_or_number(bsd->signo, bsd->code, code, sizeof code));
    size += pack_u64(file, 3, bsd->address);
    if (siginfo->mach_info != nullptr) {
        const rzcrash_log_mach_signal_info* mach = siginfo->mach_info;
        size += pack_message(file, 4, [mach](rzcrash_output_file* f) { return rzcrash_writer_write_mach_signal(f, mach); });
    }
    return size;
}

}  // extern "C"

namespace {

// One part of the log, written so that a fault inside it does not end the
// log. In a signal handler (the only place where a fault can come back), a
// fault takes back what the part had written, and so does a part that
// answers false (it could not be written as it should); `fallback` then writes
// what cannot fault instead. False when the part did not go as it should.
template <class Part, class Fallback>
bool write_guarded(rzcrash_output_file* file, Part part, Fallback fallback) {
    const uint64_t start = file != nullptr ? file->position : 0;
    sigjmp_buf recovery;
    if (sigsetjmp(recovery, 1) == 0) {
        rzcrash_signal_arm_fault_recovery(&recovery);
        const bool done = part();
        rzcrash_signal_arm_fault_recovery(nullptr);
        if (done) return true;
    }
    if (file != nullptr) rzcrash_output_file_rewind(file, start);
    if (sigsetjmp(recovery, 1) == 0) {
        rzcrash_signal_arm_fault_recovery(&recovery);
        fallback();
        rzcrash_signal_arm_fault_recovery(nullptr);
    } else if (file != nullptr) {
        rzcrash_output_file_rewind(file, start);
    }
    return false;
}

template <class Part>
bool write_guarded(rzcrash_output_file* file, Part part) {
    return write_guarded(file, part, [] {});
}

// The images, measured: the room the threads must leave them under the file's
// limit. Bounded when they cannot be measured.
size_t measure_images(rzcrash_image_list* image_list) {
    constexpr size_t kUnmeasured = 64 * 1024;
    if (image_list == nullptr) return 0;
    size_t size = 0;
    bool whole = write_guarded(static_cast<rzcrash_output_file*>(nullptr), [&size, image_list] {
        rzcrash_image_list_mark_reading(image_list, true);
        for (rzcrash_image* image = rzcrash_image_list_next(image_list, nullptr); image != nullptr;
             image = rzcrash_image_list_next(image_list, image))
            size += pack_message(nullptr, kReportBinaryImages,
                                 [image](rzcrash_output_file* f) { return rzcrash_writer_write_binary_image(f, image); });
        rzcrash_image_list_mark_reading(image_list, false);
        return true;
    });
    return whole ? size : kUnmeasured;
}

// The crashed thread when its stack cannot be walked: its registers and the
// frame they stand in, from the state alone.
size_t write_registers_only(rzcrash_output_file* file, rzcrash_thread_t thread, uint32_t thread_number,
                            const rzcrash_thread_state* state) {
    size_t size = pack_u32(file, 1, thread_number);
    size += pack_bool(file, 3, true);
    rzcrash_thread_state captured;
    if (state == nullptr) {
        if (rzcrash_thread_state_from_thread(&captured, thread) != RZCRASH_STATUS_OK) return size;
        state = &captured;
    }
    size_t count = rzcrash_thread_state_reg_count(state);
    for (uint32_t reg = 0; reg < count; reg++) {
        const char* name = rzcrash_thread_state_reg_name(state, reg);
        uint64_t value = rzcrash_thread_state_has_reg(state, reg) ? rzcrash_thread_state_get_reg(state, reg) : 0;
        size += pack_message(file, 4, [name, value](rzcrash_output_file* f) { return write_register(f, name, value); });
    }
    if (rzcrash_thread_state_has_reg(state, RZCRASH_REG_IP)) {
        uint64_t pc = rzcrash_thread_state_get_reg(state, RZCRASH_REG_IP);
        size += pack_message(file, 2, [pc](rzcrash_output_file* f) { return pack_u64(f, 3, pc); });
    }
    return size;
}

}  // namespace

extern "C" {

size_t rzcrash_log_writer_threads(rzcrash_thread_t crashed_thread, bool with_current_thread,
                                  rzcrash_thread_t* threads, size_t capacity) {
    if (capacity == 0) return 0;
    size_t thread_count = 0;
    if (rzcrash_task_threads(rzcrash_task_self(), threads, capacity, &thread_count) != RZCRASH_STATUS_OK)
        thread_count = 0;
    if (thread_count > capacity) thread_count = capacity;
    // The list is cut at the cap in no useful order: the crashed thread (and
    // the writing thread, when it is written with its own state) go first,
    // so that no cap drops them and they are the first ones stopped.
    rzcrash_thread_t self = rzcrash_current_thread();
    if (with_current_thread && self != crashed_thread) thread_count = put_first(threads, thread_count, capacity, self);
    if (crashed_thread != 0) thread_count = put_first(threads, thread_count, capacity, crashed_thread);
    return thread_count;
}

rzcrash_status rzcrash_log_writer_write(rzcrash_log_writer* writer, rzcrash_thread_t crashed_thread,
                                        rzcrash_image_list* image_list, rzcrash_output_file* file,
                                        const rzcrash_log_signal_info* siginfo,
                                        const rzcrash_thread_state* current_state) {
    // Stop everyone else first, so their stacks hold still for both passes
    // over each message (sizes must not change between measuring and writing).
    rzcrash_thread_t threads[RZCRASH_LOG_MAX_THREADS];
    size_t thread_count =
        rzcrash_log_writer_threads(crashed_thread, current_state != nullptr, threads, RZCRASH_LOG_MAX_THREADS);
    // A report about another thread (a live one) is written for that thread:
    // it is waited for past the usual deadline when it is slow to answer (a
    // busy machine), rather than left out of its own report.
    rzcrash_thread_t self = rzcrash_current_thread();
    rzcrash_thread_t patient = crashed_thread != self ? crashed_thread : 0;
    bool suspended = rzcrash_threads_suspend_patiently(threads, thread_count, self, patient) == RZCRASH_STATUS_OK;
    rzcrash_status status = rzcrash_log_writer_write_stopped(writer, crashed_thread, image_list, file, siginfo,
                                                             current_state, threads, thread_count);
    if (suspended) rzcrash_threads_resume();
    return status;
}

rzcrash_status rzcrash_log_writer_write_stopped(rzcrash_log_writer* writer, rzcrash_thread_t crashed_thread,
                                                rzcrash_image_list* image_list, rzcrash_output_file* file,
                                                const rzcrash_log_signal_info* siginfo,
                                                const rzcrash_thread_state* current_state,
                                                const rzcrash_thread_t* threads, size_t thread_count) {
    rzcrash_thread_t self = rzcrash_current_thread();
    uint8_t header[RZCRASH_LOG_MAGIC_LENGTH + 1];
    std::memcpy(header, RZCRASH_LOG_MAGIC, RZCRASH_LOG_MAGIC_LENGTH);
    header[RZCRASH_LOG_MAGIC_LENGTH] = RZCRASH_LOG_VERSION;
    rzcrash_output_file_write(file, header, sizeof header);

    // The first fault: enough for a log the reader takes, and the crash itself.
    write_guarded(file, [=] {
        return write_whole_message(file, kReportReportInfo,
                                   [writer](rzcrash_output_file* f) { return rzcrash_writer_write_report_info(f, writer); });
    });
    time_t now = time(nullptr);
    int64_t timestamp = now == time_t(-1) ? 0 : int64_t(now);
    write_guarded(
        file,
        [=] {
            return write_whole_message(file, kReportSystemInfo, [writer, timestamp](rzcrash_output_file* f) {
                return rzcrash_writer_write_system_info(f, writer, timestamp);
            });
        },
        [=] {
            write_whole_message(file, kReportSystemInfo, [timestamp](rzcrash_output_file* f) {
                return write_system_info(f, nullptr, nullptr, timestamp);
            });
        });
    write_guarded(
        file,
        [=] {
            return write_whole_message(file, kReportApplicationInfo, [writer](rzcrash_output_file* f) {
                return rzcrash_writer_write_app_info(f, writer->application_info.app_identifier,
                                                     writer->application_info.app_version);
            });
        },
        [=] {
            write_whole_message(file, kReportApplicationInfo,
                                [](rzcrash_output_file* f) { return rzcrash_writer_write_app_info(f, nullptr, nullptr); });
        });
    write_guarded(
        file,
        [=] {
            return write_whole_message(file, kReportSignal,
                                       [siginfo](rzcrash_output_file* f) { return rzcrash_writer_write_signal(f, siginfo); });
        },
        [=] {
            rzcrash_log_signal_info bsd_only = {siginfo->bsd_info, nullptr};
            write_whole_message(file, kReportSignal,
                                [&bsd_only](rzcrash_output_file* f) { return rzcrash_writer_write_signal(f, &bsd_only); });
        });

    // Every thread goes through here; the number counts the ones written.
    uint32_t number = 0;
    size_t tail = 0;
    auto write_thread_at = [&](size_t i) {
        rzcrash_thread_t thread = threads[i];
        const rzcrash_thread_state* state = nullptr;
        if (thread == self) {
            if (current_state == nullptr) return;
            state = current_state;
        }
        const bool crashed = thread == crashed_thread;
        const uint32_t n = number;
        auto section = [=](rzcrash_output_file* f) {
            return rzcrash_writer_write_thread(f, writer, image_list, thread, n, state, crashed);
        };
        bool written = false;
        write_guarded(
            file,
            [&] {
                // A thread that would not fit under the file's limit, with
                // room kept for the images, is left out: a log cut at the
                // limit would not decode at all.
                if (file->limit != 0 && !crashed) {
                    uint32_t length = uint32_t(section(nullptr));
                    size_t size =
                        rzcrash_writer_pack(nullptr, kReportThreads, PROTOBUF_C_TYPE_MESSAGE, &length) + length;
                    if (file->total_bytes + size + tail > file->limit) return true;
                }
                written = write_whole_message(file, kReportThreads, section);
                return written;
            },
            [&] {
                // The crashed thread whose stack cannot be walked: its
                // registers and the frame they stand in.
                if (!crashed) return;
                written = write_whole_message(file, kReportThreads, [=](rzcrash_output_file* f) {
                    return write_registers_only(f, thread, n, state);
                });
            });
        if (written) number++;
    };
    size_t first_other = 0;
    if (thread_count > 0 && threads[0] == crashed_thread) {
        write_thread_at(0);
        first_other = 1;
    }
    if (writer->uncaught_exception.has_exception) {
        write_guarded(file, [=] {
            return write_whole_message(file, kReportException, [writer, image_list](rzcrash_output_file* f) {
                return rzcrash_writer_write_exception(f, writer, image_list);
            });
        });
    }
    // The image the crash happened in (a log names at least one): the one
    // that holds the crashed thread's instruction, else the executable. The
    // images further on leave out the one written here, and one whose writing
    // failed here: its own bytes are what fails (an image never changes), and
    // a second failure would end the images there.
    uint64_t first_image = 0;
    uint64_t failed_image = 0;
    write_guarded(
        file,
        [&] {
            rzcrash_thread_state captured;
            const rzcrash_thread_state* state = crashed_thread == self ? current_state : nullptr;
            if (state == nullptr && rzcrash_thread_state_from_thread(&captured, crashed_thread) == RZCRASH_STATUS_OK)
                state = &captured;
            if (state == nullptr || image_list == nullptr) return false;
            rzcrash_image_list_mark_reading(image_list, true);
            const rzcrash_image* image =
                rzcrash_image_list_find_address(image_list, rzcrash_thread_state_get_reg(state, RZCRASH_REG_IP));
            rzcrash_image_list_mark_reading(image_list, false);
            if (image == nullptr) return false;
            failed_image = image->header_address;
            if (!write_whole_message(file, kReportBinaryImages, [image](rzcrash_output_file* f) {
                    return rzcrash_writer_write_binary_image(f, image);
                }))
                return false;
            first_image = image->header_address;
            failed_image = 0;
            return true;
        },
        [&] {
            if (!writer->has_main_image) return;
            const rzcrash_image* image = &writer->main_image;
            if (write_whole_message(file, kReportBinaryImages, [image](rzcrash_output_file* f) {
                    return rzcrash_writer_write_binary_image(f, image);
                }))
                first_image = image->header_address;
        });
    // What the first fault was is on the disk now, whatever follows.
    rzcrash_output_file_flush(file);

    write_guarded(file, [=] {
        return write_whole_message(file, kReportMachineInfo,
                                   [writer](rzcrash_output_file* f) { return rzcrash_writer_write_machine_info(f, writer); });
    });
    write_guarded(file, [=] {
        return write_whole_message(file, kReportProcessInfo,
                                   [writer](rzcrash_output_file* f) { return rzcrash_writer_write_process_info(f, writer); });
    });

    // The slack covers an image loaded by a thread that did not stop.
    tail = file->limit != 0 ? measure_images(image_list) + 1024 : 0;
    for (size_t i = first_other; i < thread_count; i++) write_thread_at(i);

    if (image_list != nullptr) {
        rzcrash_image_list_mark_reading(image_list, true);
        // A fault in one image (a list the crash damaged) ends the images:
        // following the same list further would only fault again.
        rzcrash_image* image = nullptr;
        bool whole = write_guarded(file, [&] {
            image = rzcrash_image_list_next(image_list, nullptr);
            return true;
        });
        while (whole && image != nullptr) {
            rzcrash_image* current = image;
            whole = write_guarded(file, [&] {
                if (current->header_address != first_image && current->header_address != failed_image)
                    write_whole_message(file, kReportBinaryImages, [current](rzcrash_output_file* f) {
                        return rzcrash_writer_write_binary_image(f, current);
                    });
                image = rzcrash_image_list_next(image_list, current);
                return true;
            });
        }
        rzcrash_image_list_mark_reading(image_list, false);
    }
    return RZCRASH_STATUS_OK;
}

}  // extern "C"
