// The crash-time callbacks. Everything here but the uncaught-exception
// handler runs in a signal handler (or on the Mach server thread) with the
// process in an unknown state: stack memory, prepared values, raw calls.
#include "RZCrashReporter/Source/CrashTime/RZCrashCallbacks.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"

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

rzcrash_crash_context g_crash_context;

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

[[noreturn]] void wait_for_the_end() {
    for (;;) {
        struct timespec second = {1, 0};
        nanosleep(&second, nullptr);
    }
}

// exit() waits for a crash that another thread is writing: the log is the
// last thing the process leaves, and exit would cut it off. Registered before
// main, so it runs after nearly every other exit handler and destructor.
//
// What exit does after the guard (the libraries' destructors, flushing
// stdio) is not guarded; a crash meanwhile finds the exiting thread named
// and keeps it stopped until the process ends by the crash's signal (see
// rzcrash_write_report_file). The name is set before the crash is looked at,
// and a crash is claimed before the name is looked at: one of the two
// threads always sees the other.
void wait_for_crash_in_progress() {
    rzcrash_thread_t self = rzcrash_current_thread();
    g_exiting_thread.store(self);
    rzcrash_thread_t writer = g_crashing_thread.load();
    if (writer != 0 && writer != self) wait_for_the_end();
}

__attribute__((constructor(101))) void register_exit_guard() { atexit(wait_for_crash_in_progress); }

// Claims the crash log for the calling thread. A thread that crashes while
// another writes must not touch the file: it waits for the writer's raise to
// end the process. The writer itself faulting again returns false.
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

rzcrash_status rzcrash_write_report_file(rzcrash_crash_context* context, rzcrash_thread_t crashed_thread,
                                         const rzcrash_thread_state* current_state,
                                         const rzcrash_log_signal_info* siginfo) {
    if (context->report_path == nullptr || context->partial_report_path == nullptr) return RZCRASH_STATUS_INTERNAL;
    // Everyone else stops before the file is begun and stays stopped until it
    // has its name: a thread running on meanwhile could end the process (an
    // exit() under way) with the log half written. A thread on its way out
    // is waited for even on a busy machine; if it goes out all the same,
    // nothing was begun.
    rzcrash_thread_t self = rzcrash_current_thread();
    rzcrash_thread_t exiting = g_exiting_thread.load();
    if (exiting == self) exiting = 0;
    rzcrash_thread_t threads[RZCRASH_LOG_MAX_THREADS];
    size_t thread_count =
        rzcrash_log_writer_threads(crashed_thread, current_state != nullptr, threads, RZCRASH_LOG_MAX_THREADS);
    bool suspended = rzcrash_threads_suspend_patiently(threads, thread_count, self, exiting) == RZCRASH_STATUS_OK;

    // The log is written under a name of its own and takes the report's name
    // only once it is whole: a process killed half-way (a second fault, a
    // kill from outside) leaves no log rather than one that does not decode.
    rzcrash_status result = RZCRASH_STATUS_INTERNAL;
    int fd = open(context->partial_report_path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        rzcrash_output_file file;
        rzcrash_output_file_init(&file, fd, RZCRASH_LOG_FILE_LIMIT);
        result = rzcrash_log_writer_write_stopped(&context->writer, crashed_thread, context->image_list, &file,
                                                  siginfo, current_state, threads, thread_count);
        rzcrash_log_writer_finish(&context->writer);
        bool flushed = rzcrash_output_file_flush(&file);
        if (!flushed) close(fd);
        bool whole = flushed && rzcrash_output_file_close(&file) && !file.failed && result == RZCRASH_STATUS_OK;
        if (!whole || rename(context->partial_report_path, context->report_path) != 0) {
            unlink(context->partial_report_path);
            if (result == RZCRASH_STATUS_OK) result = RZCRASH_STATUS_INTERNAL;
        }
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
    std::exception_ptr current = std::current_exception();
    if (!current) return false;

    std::string name;
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        name = (status == 0 && demangled != nullptr) ? demangled : type->name();
        free(demangled);
    }
    std::string reason;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        if (e.what() != nullptr) reason = e.what();
    } catch (...) {
        // Not a std::exception: there is no reason text to give.
    }

    // The throwing frames are still on the stack: nothing unwinds past the
    // frame that could not let the exception through.
    void* frames[RZCRASH_LOG_MAX_FRAMES];
    int count = backtrace(frames, RZCRASH_LOG_MAX_FRAMES);
    uint64_t stack[RZCRASH_LOG_MAX_FRAMES];
    size_t used = 0;
    for (int i = 1; i < count; i++) stack[used++] = uint64_t(uintptr_t(frames[i]));  // skip this function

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
    return rzcrash_log_writer_set_exception(writer, name.c_str(), reason.c_str(), stack, used);
}

void rzcrash_uncaught_exception_handler() {
    rzcrash_record_current_exception(&g_crash_context.writer);
    abort();
}
