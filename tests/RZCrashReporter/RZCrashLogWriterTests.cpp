/*
 * Runs a crash log writer on the live test process and checks the decoded result, from whole logs
 * down to single signal and exception messages. Whole logs come either from writeLogHere, which
 * captures the calling thread and records it as crashed, or from a direct write that names a
 * parked helper thread. The bytes go to an in-memory file and are decoded with a lenient and a
 * strict schema, which separates a readable log from a complete one. Helper threads parked at
 * known depths make frame counts predictable, and many other expected values are asked of the
 * system itself. The last case caps the file size and checks what is dropped.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashCallbacks.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriter.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"

namespace {

using rzcrashtest::Bytes;
using rzcrashtest::DecodedLog;
using rzcrashtest::DeepThread;
using rzcrashtest::MemoryOutput;


// Writes the log with the calling thread as crashed, its registers captured here.
__attribute__((noinline)) Bytes writeLogHere(rzcrash_log_writer* writer, rzcrash_log_signal_info* siginfo) {
    MemoryOutput output;
    rzcrash_image_list* images = rzcrash_shared_image_list();
    // The record hands the callback everything it needs through one pointer. It lives on this
    // stack, as does the output, so both stay valid while the callback writes.
    rzcrash_live_report_record record = {writer, output.file(), siginfo, images};
    // The registers are captured during this call, so the first frame's pc lies in this function.
    // Inlining it into the test would break the later check against its address.
    EXPECT_EQ(rzcrash_async_thread_state_current(rzcrash_live_report_callback, &record), RZCRASH_STATUS_OK);
    return output.bytes();
}

// Tests the half-open range from start to start + span. C++ offers no way to ask for a function's
// size, so the span is the caller's estimate: 0x400 allows for 1024 bytes of code.
bool pcIsInside(uint64_t pc, const void* function, uint64_t span) {
    uint64_t start = uint64_t(uintptr_t(function));
    return pc >= start && pc < start + span;
}

// Gives the number to compare a log's thread count with, so it must be called while the same
// helper threads are still running. The count starts at zero, which no running process can match.
size_t taskThreadCount() {
    rzcrash_thread_t threads[RZCRASH_LOG_MAX_THREADS];
    size_t count = 0;
    rzcrash_task_threads(rzcrash_task_self(), threads, RZCRASH_LOG_MAX_THREADS, &count);
    return count;
}

TEST(RZCrashLogWriter, WritesACompleteLogOfTheRunningProcess) {
    // 600 is chosen to exceed the 512-frame limit. The constructor returns only after the thread
    // has reached its full depth, so the frames are there when the log is written.
    DeepThread deep(600);
    rzcrash_log_writer writer;
    rzcrash_log_writer_init(&writer, "com.example.app", "42", 0, false);
    // No fault takes place; the signal is made up, and its address 0x10 is looked for again in the
    // decoded log.
    rzcrash_log_bsd_signal_info bsd = {SIGSEGV, SEGV_MAPERR, 0x10};
    rzcrash_log_signal_info siginfo = {&bsd, nullptr};

    // The log's timestamp has to fall between these two readings, which avoids guessing an exact
    // second.
    time_t before = time(nullptr);
    Bytes bytes = writeLogHere(&writer, &siginfo);
    time_t after = time(nullptr);
    size_t threadsNow = taskThreadCount();

    // Guards the comparison below, which reads nine bytes.
    ASSERT_GT(bytes.size(), 9u);
    // The last byte, 0x4A, is 9 * 8 + 2: the tag of field 9 with a length-delimited value.
    const uint8_t start[9] = {0x72, 0x7A, 0x63, 0x72, 0x61, 0x73, 0x68, 0x01, 0x4A};
    EXPECT_EQ(std::memcmp(bytes.data(), start, sizeof start), 0) << "magic, version, then field 9 first";
    DecodedLog log(bytes);
    // This has to stop the test, because the checks below and the lookup helpers of DecodedLog
    // dereference the report.
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete) << "every required field is present";
    const Rzcrash__CrashReport* r = log.report;

    ASSERT_NE(r->report_info, nullptr);
    EXPECT_FALSE(r->report_info->user_requested);
    ASSERT_TRUE(r->report_info->has_uuid);
    EXPECT_EQ(r->report_info->uuid.len, 16u);
    EXPECT_EQ(std::memcmp(r->report_info->uuid.data, writer.uuid, 16), 0);

    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    ASSERT_NE(r->system_info, nullptr);
    EXPECT_EQ(r->system_info->operating_system, RZCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__OS_UNKNOWN);
    EXPECT_STREQ(r->system_info->os_version, host.release);
    EXPECT_STREQ(r->system_info->os_build, host.version);
    EXPECT_EQ(r->system_info->architecture, RZCRASH__ARCHITECTURE__X86_64);
    EXPECT_GE(r->system_info->timestamp, int64_t(before));
    EXPECT_LE(r->system_info->timestamp, int64_t(after));

    ASSERT_NE(r->machine_info, nullptr);
    EXPECT_STREQ(r->machine_info->model, host.machine);
    ASSERT_NE(r->machine_info->processor, nullptr);
    EXPECT_EQ(r->machine_info->processor->encoding,
              RZCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_MACH);
    EXPECT_EQ(r->machine_info->processor->type, uint64_t(RZCRASH_CPU_TYPE_X86_64));
    EXPECT_EQ(r->machine_info->processor->subtype, uint64_t(RZCRASH_CPU_SUBTYPE_X86_64_ALL));
    // Counts configured processors, which can be more than are online at the moment.
    EXPECT_EQ(r->machine_info->logical_processor_count, uint32_t(sysconf(_SC_NPROCESSORS_CONF)));
    // Only a lower bound, since the number of physical processors depends on the machine.
    EXPECT_GE(r->machine_info->processor_count, 1u);

    ASSERT_NE(r->application_info, nullptr);
    EXPECT_STREQ(r->application_info->identifier, "com.example.app");
    EXPECT_STREQ(r->application_info->version, "42");

    ASSERT_NE(r->process_info, nullptr);
    EXPECT_EQ(r->process_info->process_id, uint32_t(getpid()));
    EXPECT_EQ(r->process_info->parent_process_id, uint32_t(getppid()));
    EXPECT_EQ(std::string(r->process_info->process_path), rzcrashtest::executablePath());
    // Linux keeps a thread's short name in 16 bytes including the terminator, so at most 15
    // characters survive: "RZCrashReporterTests" would become "RZCrashReporter".
    EXPECT_EQ(std::string(r->process_info->process_name), std::string(program_invocation_short_name).substr(0, 15));
    EXPECT_TRUE(r->process_info->native);
    EXPECT_GT(r->process_info->start_time, 0u);
    EXPECT_LE(r->process_info->start_time, uint64_t(after));

    // Every thread of the process, numbered in order; only the calling one crashed.
    EXPECT_EQ(r->n_threads, threadsNow);
    for (size_t i = 0; i < r->n_threads; i++) EXPECT_EQ(r->threads[i]->thread_number, i);
    auto crashed = log.crashedThreads();
    ASSERT_EQ(crashed.size(), 1u);
    const Rzcrash__CrashReport__Thread* me = crashed[0];
    ASSERT_EQ(me->n_registers, 21u);
    // The order matters as well as the names: index 0 must be rip, because the first frame's pc is
    // compared with that entry below.
    const char* names[] = {"rip", "rbp", "rsp", "rax", "rbx", "rcx", "rdx", "rdi", "rsi", "r8", "r9",
                           "r10", "r11", "r12", "r13", "r14", "r15", "rflags", "cs", "fs", "gs"};
    for (size_t i = 0; i < 21; i++) EXPECT_STREQ(me->registers[i]->name, names[i]);
    ASSERT_GE(me->n_frames, 2u);
    EXPECT_EQ(me->frames[0]->pc, me->registers[0]->value) << "the first frame is the register state itself";
    EXPECT_TRUE(pcIsInside(me->frames[0]->pc, reinterpret_cast<const void*>(&writeLogHere), 0x400));
    for (size_t i = 0; i < r->n_threads; i++) {
        if (r->threads[i] == me) continue;
        EXPECT_EQ(r->threads[i]->n_registers, 0u) << "only the crashed thread carries registers";
    }
    // The deep thread is in there with its 600 frames cut to 512.
    size_t deepest = 0;
    // Takes the maximum over all threads, so the equality below proves two things: the deep thread
    // reached the limit, and no thread went past it.
    for (size_t i = 0; i < r->n_threads; i++) deepest = std::max(deepest, r->threads[i]->n_frames);
    EXPECT_EQ(deepest, size_t(RZCRASH_LOG_MAX_FRAMES));

    // Images: the executable (holding the crashed frame) and libc, with build ids and code types.
    const auto* exe = log.imageNamed(rzcrashtest::executablePath());
    ASSERT_NE(exe, nullptr);
    // Both lookups return pointers into the same decoded report, so equal pointers mean the same
    // image entry.
    EXPECT_EQ(log.imageContaining(me->frames[0]->pc), exe);
    ASSERT_TRUE(exe->has_uuid);
    EXPECT_EQ(exe->uuid.len, 16u);
    ASSERT_NE(exe->code_type, nullptr);
    EXPECT_EQ(exe->code_type->type, uint64_t(RZCRASH_CPU_TYPE_X86_64));
    EXPECT_NE(log.imageWhoseNameContains("libc.so"), nullptr);

    ASSERT_NE(r->signal, nullptr);
    EXPECT_STREQ(r->signal->name, "SIGSEGV");
    EXPECT_STREQ(r->signal->code, "SEGV_MAPERR");
    EXPECT_EQ(r->signal->address, 0x10u);
    // The signal info was built with a null Mach part and no exception was set on the writer, so
    // both messages must be missing from the log.
    EXPECT_EQ(r->signal->mach_exception, nullptr);
    EXPECT_EQ(r->exception, nullptr);

    rzcrash_log_writer_release(&writer);
}

TEST(RZCrashLogWriter, WithoutTheCurrentStateTheCallingThreadIsLeftOut) {
    // Depth 3 gives four frames of recursion, for 3, 2, 1 and 0, which is the minimum expected of
    // the crashed thread below.
    DeepThread deep(3);
    rzcrash_log_writer writer;
    // The final true is the flag that must come back as user_requested.
    rzcrash_log_writer_init(&writer, "id", "1", 0, true);
    rzcrash_log_bsd_signal_info bsd = {SIGTRAP, TRAP_TRACE, 0};
    rzcrash_log_signal_info siginfo = {&bsd, nullptr};
    MemoryOutput output;
    // The last argument is the current thread state. With null there is no captured state for the
    // calling thread, so the log holds one thread fewer than the process has.
    ASSERT_EQ(rzcrash_log_writer_write(&writer, deep.tid(), rzcrash_shared_image_list(), output.file(), &siginfo,
                                       nullptr),
              RZCRASH_STATUS_OK);
    size_t threadsNow = taskThreadCount();
    DecodedLog log(output.bytes());
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete);
    EXPECT_EQ(log.report->n_threads, threadsNow - 1);
    auto crashed = log.crashedThreads();
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0]->n_registers, 21u) << "a stopped thread's registers come from its capture";
    EXPECT_GE(crashed[0]->n_frames, 4u);
    EXPECT_TRUE(log.report->report_info->user_requested);
    rzcrash_log_writer_release(&writer);
}

TEST(RZCrashLogWriter, SignalNamesAndNumbersOfThisPlatform) {
    struct Case {
        int signo;
        int code;
        const char* name;
        const char* codeName;
    };
    // Code numbers repeat between signals (on Linux SEGV_MAPERR and FPE_INTDIV are both 1), so a
    // code's name depends on the signal too, while SI_USER and SI_TKILL apply to any signal.
    // Unknown numbers are written as '#' and the decimal value. INT_MIN gives the longest such
    // text: 12 characters and a terminator.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"},
        {SIGBUS, BUS_ADRERR, "SIGBUS", "BUS_ADRERR"},
        {SIGFPE, FPE_INTDIV, "SIGFPE", "FPE_INTDIV"},
        {SIGILL, ILL_ILLOPN, "SIGILL", "ILL_ILLOPN"},
        {SIGTRAP, TRAP_TRACE, "SIGTRAP", "TRAP_TRACE"},
        {SIGABRT, SI_TKILL, "SIGABRT", "SI_TKILL"},
        {SIGUSR1, SI_USER, "SIGUSR1", "SI_USER"},
        {77, 5, "#77", "#5"},
        // The widest numbers must come out whole.
        {INT_MIN, INT_MIN, "#-2147483648", "#-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rzcrash_log_bsd_signal_info bsd = {c.signo, c.code, 0xDEAD};
        rzcrash_log_signal_info siginfo = {&bsd, nullptr};
        MemoryOutput output;
        size_t size = rzcrash_writer_write_signal(output.file(), &siginfo);
        // The null file only measures. Both sizes must match, because a wrong length in front of
        // this message would make the enclosing log unreadable.
        EXPECT_EQ(size, rzcrash_writer_write_signal(nullptr, &siginfo));
        Bytes bytes = output.bytes();
        ASSERT_EQ(bytes.size(), size);
        // The writer emits the message's fields without an outer tag or length, so the bytes can
        // be decoded directly as a Signal.
        auto* signal = rzcrashtest::unpackAs<Rzcrash__CrashReport__Signal>(rzcrash__crash_report__signal__descriptor, bytes);
        ASSERT_NE(signal, nullptr);
        EXPECT_STREQ(signal->name, c.name);
        EXPECT_STREQ(signal->code, c.codeName);
        EXPECT_EQ(signal->address, 0xDEADu);
        rzcrashtest::freeUnpacked(signal);
    }
}

TEST(RZCrashLogWriter, MachExceptionCodesAreOneFieldEach) {
    // The third code does not fit in 32 bits, so it would come back as 0 if it were narrowed on
    // the way.
    const uint64_t codes[] = {1, 0x10, 1ull << 40};
    rzcrash_log_bsd_signal_info bsd = {SIGSEGV, SEGV_MAPERR, 0x10};
    rzcrash_log_mach_signal_info mach = {RZCRASH_EXC_BAD_ACCESS, codes, 3};
    rzcrash_log_signal_info siginfo = {&bsd, &mach};
    MemoryOutput output;
    rzcrash_writer_write_signal(output.file(), &siginfo);
    Bytes bytes = output.bytes();
    auto* signal = rzcrashtest::unpackAs<Rzcrash__CrashReport__Signal>(rzcrash__crash_report__signal__descriptor, bytes);
    ASSERT_NE(signal, nullptr);
    ASSERT_NE(signal->mach_exception, nullptr);
    EXPECT_EQ(signal->mach_exception->type, uint64_t(RZCRASH_EXC_BAD_ACCESS));
    ASSERT_EQ(signal->mach_exception->n_codes, 3u);
    EXPECT_EQ(signal->mach_exception->codes[2], 1ull << 40);
    rzcrashtest::freeUnpacked(signal);

    // Not packed: the type, then one field (tag 0x10) per code.
    MemoryOutput machOnly;
    rzcrash_writer_write_mach_signal(machOnly.file(), &mach);
    // The type 1 is 0x08 0x01. Then come the codes: 0x10 0x01 for 1, 0x10 0x10 for 0x10, where the
    // second byte is the value and not a tag, and 0x10 with six varint bytes for 2^40, whose
    // single set bit lands in the sixth group as 0x20.
    EXPECT_EQ(machOnly.bytes(), (Bytes{0x08, 0x01, 0x10, 0x01, 0x10, 0x10, 0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20}));
}

TEST(RZCrashLogWriter, ExceptionIsRecordedOnceWithItsStackCutAt512) {
    rzcrash_log_writer writer;
    rzcrash_log_writer_init(&writer, "id", "1", 0, false);
    std::vector<uint64_t> stack(600);
    // Each entry is different, so the comparison below shows that the first 512 are kept in order,
    // ending with 0x1001FF.
    for (size_t i = 0; i < stack.size(); i++) stack[i] = 0x100000 + i;
    EXPECT_TRUE(rzcrash_log_writer_set_exception(&writer, "std::runtime_error", "boom", stack.data(), stack.size()));
    // The first exception wins: a second call returns false, and the decoded message below still
    // carries the first name and reason.
    EXPECT_FALSE(rzcrash_log_writer_set_exception(&writer, "second", "ignored", nullptr, 0));

    MemoryOutput output;
    size_t size = rzcrash_writer_write_exception(output.file(), &writer, nullptr);
    EXPECT_EQ(size, rzcrash_writer_write_exception(nullptr, &writer, nullptr));
    Bytes bytes = output.bytes();
    auto* exception =
        rzcrashtest::unpackAs<Rzcrash__CrashReport__Exception>(rzcrash__crash_report__exception__descriptor, bytes);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->name, "std::runtime_error");
    EXPECT_STREQ(exception->reason, "boom");
    ASSERT_EQ(exception->n_frames, size_t(RZCRASH_LOG_MAX_FRAMES));
    // ASSERT stops at the first wrong frame instead of reporting up to 512 of them.
    for (size_t i = 0; i < exception->n_frames; i++) ASSERT_EQ(exception->frames[i]->pc, stack[i]);
    rzcrashtest::freeUnpacked(exception);
    rzcrash_log_writer_release(&writer);
}

TEST(RZCrashLogWriter, MissingTextsStillMakeACompleteLog) {
    // A writer that gathered nothing and an exception without name or reason:
    // every required string must still be in the log, or none of it is readable.
    rzcrash_log_writer writer;
    // Zeroing in place of the init call leaves the text pointers null, the state the log writer
    // must cope with here.
    std::memset(&writer, 0, sizeof writer);
    rzcrash_log_writer named;
    rzcrash_log_writer_init(&named, nullptr, nullptr, 0, false);
    EXPECT_STREQ(named.application_info.app_identifier, "");
    EXPECT_STREQ(named.application_info.app_version, "");
    EXPECT_TRUE(rzcrash_log_writer_set_exception(&named, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(named.uncaught_exception.name, "");
    EXPECT_STREQ(named.uncaught_exception.reason, "");
    // Copies the struct, so any pointers in it are shared with named. For that reason only named
    // is released, and only after the log has been written and checked.
    writer.uncaught_exception = named.uncaught_exception;

    rzcrash_log_bsd_signal_info bsd = {SIGABRT, SI_TKILL, 0};
    rzcrash_log_signal_info siginfo = {&bsd, nullptr};
    Bytes bytes = writeLogHere(&writer, &siginfo);
    DecodedLog log(bytes);
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete);
    ASSERT_NE(log.report->exception, nullptr);
    EXPECT_STREQ(log.report->exception->name, "");
    EXPECT_EQ(log.report->exception->n_frames, 0u);
    // A required text that is missing becomes an empty string, whereas the optional model on the
    // next line is omitted altogether.
    EXPECT_STREQ(log.report->system_info->os_version, "");
    EXPECT_EQ(log.report->machine_info->model, nullptr) << "an absent optional text is left out";
    rzcrash_log_writer_release(&named);
}

}  // namespace

// ---- The file's limit --------------------------------------------------------------------

namespace {

// Writes the log of the running process with `deep` as the crashed thread
// into a file that takes at most `limit` bytes (0: any number).
Bytes writeWithLimit(rzcrash_log_writer* writer, rzcrash_thread_t crashed, uint64_t limit, bool* failed) {
    rzcrash_log_bsd_signal_info bsd = {SIGSEGV, SEGV_MAPERR, 0x10};
    rzcrash_log_signal_info siginfo = {&bsd, nullptr};
    MemoryOutput output;
    // MemoryOutput set the file up with limit 0, so it is initialised again on the same
    // descriptor. This has to happen before the first write.
    rzcrash_output_file_init(output.file(), output.file()->descriptor, limit);
    EXPECT_EQ(rzcrash_log_writer_write(writer, crashed, rzcrash_shared_image_list(), output.file(), &siginfo,
                                       nullptr),
              RZCRASH_STATUS_OK);
    *failed = output.file()->failed;
    return output.bytes();
}

TEST(RZCrashLogWriterLimit, ThreadsThatDoNotFitAreLeftOutAndTheCrashedOneComesFirst) {
    // Held by pointer because a DeepThread cannot be moved: its running thread uses the object's
    // address, and it contains atomics.
    std::vector<std::unique_ptr<DeepThread>> threads;
    for (int i = 0; i < 6; i++) threads.push_back(std::make_unique<DeepThread>(150));
    // The crashed thread is the last one started, so its place at the front of the log is not
    // simply the order of creation.
    rzcrash_thread_t crashed = threads.back()->tid();
    rzcrash_log_writer writer;
    rzcrash_log_writer_init(&writer, "id", "1", 0, false);

    bool failed = true;
    Bytes full = writeWithLimit(&writer, crashed, 0, &failed);
    DecodedLog whole(full);
    ASSERT_TRUE(whole.complete);
    // The helper threads stay parked until the test ends, so both logs describe the same six
    // threads and their counts can be compared.
    ASSERT_GE(whole.report->n_threads, 6u);

    // Room for everything but about two of the deep threads.
    uint64_t limit = full.size() - 8 * 150;
    Bytes cut = writeWithLimit(&writer, crashed, limit, &failed);
    // The writer must leave threads out before writing them. Running into the limit would cut a
    // message in the middle and set failed.
    EXPECT_FALSE(failed) << "no write crossed the limit";
    EXPECT_LE(cut.size(), limit);
    DecodedLog log(cut);
    ASSERT_TRUE(log.complete) << "the log still decodes";
    EXPECT_LT(log.report->n_threads, whole.report->n_threads);
    // Whole threads are given up, but no image is, as frame addresses can only be matched to a
    // binary through the image list.
    EXPECT_EQ(log.report->n_binary_images, whole.report->n_binary_images);
    auto crashedThreads = log.crashedThreads();
    ASSERT_EQ(crashedThreads.size(), 1u);
    EXPECT_EQ(log.report->threads[0], crashedThreads[0]);
    // The crashed thread keeps its full depth: 150 levels of recursion plus the one at depth 0
    // give at least 151 frames.
    EXPECT_GE(crashedThreads[0]->n_frames, 150u);
    rzcrash_log_writer_release(&writer);
}

}  // namespace
