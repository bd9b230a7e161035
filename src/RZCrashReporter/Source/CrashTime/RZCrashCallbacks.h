/*
 * What runs when the process crashes: the signal crash callback (in the
 * signal handler registry's chain), the Mach exception crash callback, and
 * the uncaught-exception handler (a std::terminate handler here). Each turns
 * the crash into the writer's signal information and writes the crash log
 * through the crash context's writer, then calls the application's post-crash
 * callback.
 *
 * Only one crash is written per process: the first thread to crash claims
 * the log; another thread that crashes meanwhile waits in its handler until
 * the process ends, so two crashes never interleave in one file. The crash
 * then takes hold of the process before anything else: no thread can end it
 * any more (RZCrashExitHold.h), whether it is about to call exit(), inside
 * it or past its last handler, and whether or not it blocks signals; every
 * other thread is stopped. exit() waits for a crash in progress too (an exit
 * handler registered before main). So a crash racing exit is written to the
 * end, and the process ends by the crash's signal.
 *
 * A crash never takes the name of a log that waits for the next start: the
 * log is written into the reserve made at enable (the room of a whole log,
 * taken while the disk had it) and then takes the first free name of the
 * crash logs (rzcrash_crash_log_path).
 *
 * Crash time: the signal and Mach callbacks, rzcrash_write_report_file, the
 * capture callbacks and the uncaught-exception handler allocate nothing and
 * take no lock; they read only what enable prepared.
 */
#ifndef RZCRASH_CALLBACKS_H
#define RZCRASH_CALLBACKS_H

#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <ucontext.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriter.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionPortSet.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The limit of a crash log file; a log that reaches it is cut short. The
 * reserve for the next log is this large. */
#define RZCRASH_LOG_FILE_LIMIT 0x40000u

/* How many crash logs may wait for the next start at once. */
#define RZCRASH_MAX_CRASH_LOGS 16

/* The data crash time is given, prepared by enable. */
typedef struct rzcrash_crash_context {
    rzcrash_log_writer writer;
    /* Heap copy of the crash report path, never freed. */
    const char *report_path;
    /* Where the log is written until it is whole (heap copy, never freed):
     * the reserve, a file of RZCRASH_LOG_FILE_LIMIT bytes made at enable. */
    const char *partial_report_path;
    /* The reserve, open and locked by this process; -1 when there is none
     * (the log is then written into a new file under the partial name). */
    int reserve_fd;
    /* The exception ports registered before the reporter's (zero when none). */
    rzcrash_mach_exception_port_set previous_mach_ports;
    /* The kernel calls to forward Mach exceptions with; null where there are none. */
    const rzcrash_mach_exception_delivery *mach_delivery;
    /* The loaded images to list. */
    rzcrash_image_list *image_list;
} rzcrash_crash_context;

/* The application's callback after a crash log was written. */
typedef void (*RZCrashPostCrashSignalCallback)(siginfo_t *info, ucontext_t *uap, void *context);

/* The callbacks handed to the reporter; version must be 0. */
typedef struct RZCrashReporterCallbacks {
    uint16_t version;
    void *context;
    RZCrashPostCrashSignalCallback handleSignal;
} RZCrashReporterCallbacks;

/* The process-wide crash callbacks: the last ones set. Set-up time. */
void rzcrash_set_crash_callbacks(void *context, RZCrashPostCrashSignalCallback callback);

/* The process-wide crash context that enable prepares. */
rzcrash_crash_context *rzcrash_shared_crash_context(void);

/* For tests and measurements: once a crash has taken hold of the process (no
 * thread can end it any more, the others are stopped), one byte is written to
 * fd. -1, the default, writes nothing. */
void rzcrash_set_crash_hold_stamp(int fd);

/* The n-th name a crash log may take (n from 1 to RZCRASH_MAX_CRASH_LOGS):
 * the report path itself, then "<report path less .rzcrash>-n.rzcrash". False
 * when it does not fit into out. Crash-time safe. */
bool rzcrash_crash_log_path(const char *report_path, unsigned n, char *out, size_t capacity);

/* Gives the file at `from` the first free crash log name; never replaces a
 * file. False when every name is taken or the file cannot be moved. Crash-time
 * safe. */
bool rzcrash_name_crash_log(const char *from, const char *report_path);

/*
 * The callback registered for every caught signal: writes the log with the
 * calling thread as the crashed one and its registers from the signal's
 * context, calls the post-crash callback when the log was written, then puts
 * the six caught signals back to their default action and returns false
 * without calling next, so that the registry's raise ends the process. A
 * fault in the post-crash callback still reaches the registry, which ends the
 * process with the original signal.
 */
bool rzcrash_signal_crash_callback(int signo, siginfo_t *info, ucontext_t *uap, void *context,
                                   rzcrash_signal_handler_callback *next);

/*
 * The Mach exception server's callback: forwards to the previous port for the
 * exception (KERN_SUCCESS from it ends here, nothing written); otherwise maps
 * the exception to a signal and writes the log with the faulting thread as
 * crashed and the calling (server) thread with its own captured registers.
 * Always KERN_FAILURE afterwards, so the exception goes on to kill the process.
 */
rzcrash_kern_return_t rzcrash_mach_exception_crash_callback(uint32_t task, uint32_t thread, int32_t exception_type,
                                                           const uint64_t *codes, uint32_t code_count,
                                                           void *context);

/* Takes hold of the process (no thread can end it) and stops the other
 * threads, writes the crash context's log file into the reserve (or a new
 * file under the partial name), gives it the first free crash log name, and
 * only then lets the threads run on (all but one that was on its way out
 * through exit()): 6 when it cannot be opened, flushed, closed or named, or a
 * write was lost; otherwise the writer's result. A log that is not whole is
 * named all the same: what is whole of it is read at the next start. */
rzcrash_status rzcrash_write_report_file(rzcrash_crash_context *context, rzcrash_thread_t crashed_thread,
                                         const rzcrash_thread_state *current_state,
                                         const rzcrash_log_signal_info *siginfo);

/* The capture callback of the Mach path: writes the report file with the
 * captured state as the current thread's. context is an
 * rzcrash_mach_exception_write_record. */
typedef struct rzcrash_mach_exception_write_record {
    rzcrash_crash_context *crash_context;
    rzcrash_thread_t crashed_thread;
    const rzcrash_log_signal_info *siginfo;
} rzcrash_mach_exception_write_record;
rzcrash_status rzcrash_mach_exception_write_callback(rzcrash_thread_state *state, void *context);

/* The capture callback of live reports. context is an rzcrash_live_report_record. */
typedef struct rzcrash_live_report_record {
    rzcrash_log_writer *writer;
    rzcrash_output_file *file;
    const rzcrash_log_signal_info *siginfo;
    rzcrash_image_list *image_list;
} rzcrash_live_report_record;
rzcrash_status rzcrash_live_report_callback(rzcrash_thread_state *state, void *context);

#ifdef __cplusplus
}

/*
 * The uncaught-exception handler, installed with std::set_terminate: records
 * the current exception (its type's name, what() or an empty reason, the
 * throwing stack) in the shared crash context's writer and aborts; the abort's
 * SIGABRT writes the log with the exception in it. Without a current exception
 * it only aborts. Allocates nothing: another thread may hold the allocator's
 * lock (the exception is asked for its text where it stands, rethrown in
 * place, not copied).
 */
[[noreturn]] void rzcrash_uncaught_exception_handler();

/* Records the current exception into writer (what the handler does before
 * aborting); false when there is none or one was recorded already. */
bool rzcrash_record_current_exception(rzcrash_log_writer *writer);
#endif

#endif
