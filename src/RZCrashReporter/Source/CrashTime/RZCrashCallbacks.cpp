// The crash-time callbacks. Everything here but the uncaught-exception
// handler runs in a signal handler (or on the Mach server thread) with the
// process in an unknown state: stack memory, prepared values, raw calls.
#include "RZCrashReporter/Source/CrashTime/RZCrashCallbacks.h"

#include <cxxabi.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <typeinfo>

#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTypeNames.h"

// The unwinder's own lookup of a code address's unwind information (exported
// by libgcc_s, declared by none of its public headers).
extern "C" {
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
const void* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases);
}

namespace {

constexpr rzcrash_crash_context initialCrashContext() {
    rzcrash_crash_context context{};
    context.reserve_fd = -1;
    return context;
}

constinit rzcrash_crash_context g_crash_context = initialCrashContext();

// Where a crash that took hold stamps it (tests and measurements); -1: nowhere.
std::atomic<int> g_hold_stamp_fd{-1};

// The application's post-crash callback and its context.
std::atomic<RZCrashPostCrashSignalCallback> g_post_crash_callback{nullptr};
std::atomic<void*> g_post_crash_context{nullptr};

// The thread that writes the crash log; 0 while nobody does.
std::atomic<rzcrash_thread_t> g_crashing_thread{0};

// The thread that went past the exit guard; 0 while none did.
std::atomic<rzcrash_thread_t> g_exiting_thread{0};

const int kCaughtSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

void reset_caught_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : kCaughtSignals) sigaction(signo, &action, nullptr);
}

// Waits for the crash another thread handles to end the process, which it
// does by its signal once its log is written; one that never does (see
// RZCRASH_CRASH_DEADLINE_MS) is waited for until its deadline.
void wait_for_the_end() {
    while (!rzcrash_crash_deadline_passed()) {
        struct timespec pause = {0, 100000000};
        nanosleep(&pause, nullptr);
    }
}

// exit() waits for a crash that another thread is writing: the log is the
// last thing the process leaves, and exit would cut it off. Registered before
// main, so it runs after nearly every other exit handler and destructor.
//
// What exit does after the guard (the libraries' destructors, flushing
// stdio) runs on; a crash meanwhile finds the exiting thread named and keeps
// it stopped until the process ends by the crash's signal (see
// rzcrash_write_report_file), and the end of the process itself waits for a
// crash handler that runs (the guard defers exit_group to crashes, even one
// that has not yet claimed the log, or whose fault has not yet reached its
// handler). The name is set before the crash is looked at,
// and a crash is claimed before the name is looked at: one of the two
// threads always sees the other.
//
// A crash that never ends the process (a handler before ours jumped out of
// it, or its post-crash callback never returns) is waited for until its
// deadline, in each of these waits; where it placed the hold, which would end
// this exit at its own thread, the exit then ends the process here, with its
// status. Only the standard streams are flushed, and only when free: the
// crashed thread may be stuck holding any lock.
void wait_for_crash_in_progress(int status, void*) {
    rzcrash_note_exit_status(status);
    rzcrash_defer_exit_to_crashes();
    rzcrash_thread_t self = rzcrash_current_thread();
    g_exiting_thread.store(self);
    rzcrash_thread_t writer = g_crashing_thread.load();
    if (writer != 0 && writer != self) wait_for_the_end();
    if (rzcrash_process_exit_held()) {
        for (FILE* stream : {stdout, stderr}) {
            if (ftrylockfile(stream) != 0) continue;
            fflush_unlocked(stream);
            funlockfile(stream);
        }
        rzcrash_exit_past_the_hold();
    }
}

__attribute__((constructor(101))) void register_exit_guard() { on_exit(wait_for_crash_in_progress, nullptr); }

// Claims the crash log for the calling thread. A thread that crashes while
// another writes must not touch the file: it waits for the writer's raise to
// end the process (and, past the crash's deadline, goes on as the writer
// faulting again does). The writer itself faulting again returns false.
bool claim_crash(rzcrash_thread_t self) {
    rzcrash_thread_t expected = 0;
    if (g_crashing_thread.compare_exchange_strong(expected, self)) return true;
    if (expected != self) wait_for_the_end();
    return false;
}

// The faulting address, where the signal has one. Only a signal the kernel
// raised for a fault (a positive code) carries it; for one sent by a process
// (abort's tgkill, kill, sigqueue: codes 0 and below) the same bytes of the
// siginfo hold the sender's pid and uid, which are no address.
uint64_t fault_address(const siginfo_t* info) {
    return info->si_code > 0 ? uint64_t(uintptr_t(info->si_addr)) : 0;
}

// The return addresses of the frame-pointer chain from the capture point on.
struct FramePointerStack {
    uint64_t pcs[RZCRASH_LOG_MAX_FRAMES];
    size_t count;
};

rzcrash_status collect_frame_pointer_stack(rzcrash_thread_state* state, void* context) {
    auto* stack = static_cast<FramePointerStack*>(context);
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, rzcrash_task_self(), state, nullptr);
    while (stack->count < RZCRASH_LOG_MAX_FRAMES && rzcrash_frame_cursor_next(&cursor) == RZCRASH_FRAME_OK) {
        uint64_t pc = 0;
        if (rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc) != RZCRASH_FRAME_OK) break;
        stack->pcs[stack->count++] = pc;
    }
    rzcrash_frame_cursor_free(&cursor);
    return RZCRASH_STATUS_OK;
}

// The return addresses the unwinder finds from its caller's caller on.
struct UnwoundStack {
    uint64_t* pcs;
    size_t count;
    size_t capacity;
    int skip;
};

_Unwind_Reason_Code collect_return_address(struct _Unwind_Context* context, void* argument) {
    auto* stack = static_cast<UnwoundStack*>(argument);
    uint64_t pc = uint64_t(_Unwind_GetIP(context));
    if (pc == 0 || stack->count >= stack->capacity) return _URC_END_OF_STACK;
    if (stack->skip > 0) {
        stack->skip--;
        return _URC_NO_REASON;
    }
    stack->pcs[stack->count++] = pc;
    return _URC_NO_REASON;
}

// Whether the unwinder can step out of the function that holds this return address.
bool has_unwind_information(uint64_t return_address) {
    dwarf_eh_bases bases;
    return _Unwind_Find_FDE(reinterpret_cast<void*>(uintptr_t(return_address - 1)), &bases) != nullptr;
}

void call_post_crash_callback(siginfo_t* info, ucontext_t* uap) {
    RZCrashPostCrashSignalCallback callback = g_post_crash_callback.load();
    if (callback != nullptr) callback(info, uap, g_post_crash_context.load());
}

}  // namespace

extern "C" {

void rzcrash_set_crash_callbacks(void* context, RZCrashPostCrashSignalCallback callback) {
    g_post_crash_context.store(context);
    g_post_crash_callback.store(callback);
}

rzcrash_crash_context* rzcrash_shared_crash_context(void) { return &g_crash_context; }

void rzcrash_set_crash_hold_stamp(int fd) { g_hold_stamp_fd.store(fd); }

bool rzcrash_crash_log_path(const char* report_path, unsigned n, char* out, size_t capacity) {
    static const char suffix[] = ".rzcrash";
    const size_t suffix_length = sizeof suffix - 1;
    size_t length = rzcrash_strlen(report_path);
    if (n == 1) {
        if (length + 1 > capacity) return false;
        rzcrash_memcpy(out, report_path, length + 1);
        return true;
    }
    size_t stem = length;
    if (length >= suffix_length && rzcrash_strcmp(report_path + length - suffix_length, suffix) == 0)
        stem = length - suffix_length;
    char number[16];
    number[0] = '-';
    size_t digits = 1 + rzcrash_format_int(number + 1, sizeof number - 1, int64_t(n));
    if (stem + digits + suffix_length + 1 > capacity) return false;
    rzcrash_memcpy(out, report_path, stem);
    rzcrash_memcpy(out + stem, number, digits);
    rzcrash_memcpy(out + stem + digits, suffix, suffix_length + 1);
    return true;
}

bool rzcrash_name_crash_log(const char* from, const char* report_path) {
    char to[4096];
    for (unsigned n = 1; n <= RZCRASH_MAX_CRASH_LOGS; n++) {
        if (!rzcrash_crash_log_path(report_path, n, to, sizeof to)) return false;
        // Moved only where nothing is: a log waiting for the next start keeps its name.
        if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system that cannot refuse to replace: a second name, then the first one goes.
        if (link(from, to) == 0) {
            unlink(from);
            return true;
        }
        if (errno == EEXIST) continue;
        if (access(to, F_OK) == 0) continue;
        return rename(from, to) == 0;
    }
    return false;
}

rzcrash_status rzcrash_write_report_file(rzcrash_crash_context* context, rzcrash_thread_t crashed_thread,
                                         const rzcrash_thread_state* current_state,
                                         const rzcrash_log_signal_info* siginfo) {
    if (context->report_path == nullptr || context->partial_report_path == nullptr) return RZCRASH_STATUS_INTERNAL;
    // First of all no thread may end the process any more, then everyone else
    // stops, and stays stopped until the log has its name: a thread running
    // on meanwhile could end the process (an exit() under way) with the log
    // half written. Where the system refuses the hold, a thread on its way
    // out is waited for even on a busy machine.
    const bool held = rzcrash_hold_process_exit();
    rzcrash_thread_t self = rzcrash_current_thread();
    rzcrash_thread_t exiting = g_exiting_thread.load();
    if (exiting == self) exiting = 0;
    rzcrash_thread_t threads[RZCRASH_LOG_MAX_THREADS];
    size_t thread_count =
        rzcrash_log_writer_threads(crashed_thread, current_state != nullptr, threads, RZCRASH_LOG_MAX_THREADS);
    bool suspended =
        rzcrash_threads_suspend_patiently(threads, thread_count, self, held ? 0 : exiting) == RZCRASH_STATUS_OK;
    if (int stamp = g_hold_stamp_fd.load(); stamp >= 0) {
        const char mark = 'H';
        ssize_t ignored = write(stamp, &mark, 1);
        (void)ignored;
    }

    // The log goes into the reserve, whose room was taken while the disk had
    // it, and takes a name of its own only at the end; the reserve's bytes
    // past the log are cut off then.
    rzcrash_status result = RZCRASH_STATUS_INTERNAL;
    int fd = context->reserve_fd;
    // Only where it still is: a process forked from this one shares it, and
    // a crash of its own took it.
    struct stat reserve, at_path;
    if (fd >= 0 && (fstat(fd, &reserve) != 0 || stat(context->partial_report_path, &at_path) != 0 ||
                    reserve.st_dev != at_path.st_dev || reserve.st_ino != at_path.st_ino ||
                    lseek(fd, 0, SEEK_SET) != 0))
        fd = -1;
    if (fd < 0) fd = open(context->partial_report_path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        rzcrash_output_file file;
        rzcrash_output_file_init(&file, fd, RZCRASH_LOG_FILE_LIMIT);
        result = rzcrash_log_writer_write_stopped(&context->writer, crashed_thread, context->image_list, &file,
                                                  siginfo, current_state, threads, thread_count);
        rzcrash_log_writer_finish(&context->writer);
        bool whole = rzcrash_output_file_flush(&file) && !file.failed && result == RZCRASH_STATUS_OK;
        whole = ftruncate(fd, off_t(file.position)) == 0 && whole;
        // Not whole (a write the disk refused): kept all the same, for the
        // next start to read what is whole of it. Named before the reserve is
        // closed: its lock goes with the descriptor, and a process starting on
        // the same folder meanwhile would take an unlocked reserve holding a
        // log for one a dead process left, and name or reuse it.
        bool named = rzcrash_name_crash_log(context->partial_report_path, context->report_path);
        whole = close(fd) == 0 && whole;
        if ((!whole || !named) && result == RZCRASH_STATUS_OK) result = RZCRASH_STATUS_INTERNAL;
    }
    // The exiting thread stays where it is: let go, it would end the process
    // with exit's status before the crash's signal does.
    if (suspended) rzcrash_threads_resume_holding(exiting);
    return result;
}

bool rzcrash_signal_crash_callback(int signo, siginfo_t* info, ucontext_t* uap, void* context,
                                   rzcrash_signal_handler_callback* /*next*/) {
    auto* crash_context = static_cast<rzcrash_crash_context*>(context);
    rzcrash_thread_t self = rzcrash_current_thread();
    if (claim_crash(self)) {
        rzcrash_thread_state state;
        rzcrash_thread_state_from_mcontext(&state, &uap->uc_mcontext);

        rzcrash_log_bsd_signal_info bsd = {signo, info->si_code, fault_address(info)};
        rzcrash_log_signal_info siginfo = {&bsd, nullptr};
        rzcrash_status status = rzcrash_write_report_file(crash_context, self, &state, &siginfo);

        // The handlers stay in place while the log is written and while the
        // application's callback runs: a second crashing thread waits instead
        // of killing the process mid-write, and a fault in the callback comes
        // back to the registry, which ends the process with this signal. Only
        // then does every caught signal go back to ending the process.
        if (status == RZCRASH_STATUS_OK) call_post_crash_callback(info, uap);
        reset_caught_signals();
    } else {
        // The writer faulted inside its own handler: die with what we have.
        reset_caught_signals();
    }
    return false;
}

rzcrash_status rzcrash_mach_exception_write_callback(rzcrash_thread_state* state, void* context) {
    auto* record = static_cast<rzcrash_mach_exception_write_record*>(context);
    return rzcrash_write_report_file(record->crash_context, record->crashed_thread, state, record->siginfo);
}

rzcrash_kern_return_t rzcrash_mach_exception_crash_callback(uint32_t task, uint32_t thread, int32_t exception_type,
                                                           const uint64_t* codes, uint32_t code_count,
                                                           void* context) {
    auto* crash_context = static_cast<rzcrash_crash_context*>(context);
    if (rzcrash_forward_mach_exception(task, thread, exception_type, codes, code_count,
                                       &crash_context->previous_mach_ports,
                                       crash_context->mach_delivery) == RZCRASH_KERN_SUCCESS)
        return RZCRASH_KERN_SUCCESS;

    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (!rzcrash_mach_exception_to_signal(exception_type, codes, code_count, 0, &info)) return RZCRASH_KERN_FAILURE;

    if (!claim_crash(rzcrash_current_thread())) return RZCRASH_KERN_FAILURE;

    rzcrash_log_bsd_signal_info bsd = {info.si_signo, info.si_code, uint64_t(uintptr_t(info.si_addr))};
    rzcrash_log_mach_signal_info mach = {exception_type, codes, code_count};
    rzcrash_log_signal_info siginfo = {&bsd, &mach};
    rzcrash_mach_exception_write_record record = {crash_context, rzcrash_thread_t(thread), &siginfo};
    rzcrash_status status = rzcrash_async_thread_state_current(rzcrash_mach_exception_write_callback, &record);

    if (status == RZCRASH_STATUS_OK) {
        // No machine context exists for an exception: the callback gets an empty one.
        ucontext_t uap;
        std::memset(&uap, 0, sizeof uap);
        call_post_crash_callback(&info, &uap);
    }
    return RZCRASH_KERN_FAILURE;
}

rzcrash_status rzcrash_live_report_callback(rzcrash_thread_state* state, void* context) {
    auto* record = static_cast<rzcrash_live_report_record*>(context);
    return rzcrash_log_writer_write(record->writer, rzcrash_current_thread(), record->image_list, record->file,
                                    record->siginfo, state);
}

}  // extern "C"

bool rzcrash_record_current_exception(rzcrash_log_writer* writer) {
    // Nothing here allocates: another thread may hold the allocator's lock
    // (the demangler and a copied exception would wait for it for ever).
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return false;
    char name[RZCRASH_LOG_EXCEPTION_NAME_SIZE];
    rzcrash_demangle_type_name(type->name(), name, sizeof name);

    // The throwing frames are still on the stack: nothing unwinds past the
    // frame that could not let the exception through.
    uint64_t stack[RZCRASH_LOG_MAX_FRAMES];
    UnwoundStack unwound = {stack, 0, RZCRASH_LOG_MAX_FRAMES, 1};  // skip this function
    _Unwind_Backtrace(collect_return_address, &unwound);
    size_t used = unwound.count;

    // The unwinder stops at code without unwind information: clang's helper
    // that calls terminate for an exception leaving a noexcept function is
    // such code, and every frame of the program lies beyond it. The frame
    // records go on there: continue with those past the deepest frame both
    // walks share.
    if (used > 0 && used < RZCRASH_LOG_MAX_FRAMES && !has_unwind_information(stack[used - 1])) {
        FramePointerStack chain;
        chain.count = 0;
        rzcrash_async_thread_state_current(collect_frame_pointer_stack, &chain);
        size_t shared = chain.count;
        for (size_t j = chain.count; j-- > 0 && shared == chain.count;)
            for (size_t i = 0; i < used; i++)
                if (chain.pcs[j] == stack[i]) shared = j;
        for (size_t j = shared + 1; shared < chain.count && j < chain.count && used < RZCRASH_LOG_MAX_FRAMES; j++)
            stack[used++] = chain.pcs[j];
    }

    // The reason is asked of the exception where it stands: rethrown in place
    // (unlike std::rethrow_exception, which allocates a new one) and caught
    // as what it is. The texts are copied before the catch ends.
    try {
        throw;
    } catch (const std::exception& e) {
        return rzcrash_log_writer_set_exception(writer, name, e.what(), stack, used);
    } catch (...) {
        // Not a std::exception: there is no reason text to give.
    }
    return rzcrash_log_writer_set_exception(writer, name, "", stack, used);
}

void rzcrash_uncaught_exception_handler() {
    rzcrash_record_current_exception(&g_crash_context.writer);
    abort();
}
