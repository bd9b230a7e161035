/*
 * The crash log writer: everything that can be known before a crash is
 * gathered at set-up time into an rzcrash_log_writer; at crash time
 * rzcrash_log_writer_write stops the other threads and streams the whole log
 * ("rzcrash", version byte 1, one rzcrash.CrashReport message; the schema is
 * rzcrash.proto) through the field encoder into an output file.
 *
 * Every submessage is written as tag and length followed by its fields: its
 * section writer runs once with no file to measure it, then again with the
 * file. No message is ever buffered. The section writers are public so that
 * each can be tested alone; each takes a file or null and returns the encoded
 * size.
 *
 * The first fault comes first: what says how the process crashed (system and
 * application, the signal, the crashed thread with its registers and stack,
 * the uncaught exception, the image the crash happened in) is written and
 * flushed before anything else, so a process that dies while the rest is
 * written leaves a log whose whole fields tell of its crash. The writer runs in a process whose memory may be
 * what made it crash: in a signal handler, a fault inside one part of the log
 * takes back that part and the writer goes on (rzcrash_signal_arm_fault_recovery);
 * a required part is then written from what cannot fault.
 *
 * Crash time: rzcrash_log_writer_write, rzcrash_log_writer_finish,
 * rzcrash_log_writer_set_exception and the section writers allocate nothing
 * and take no lock. rzcrash_log_writer_init and rzcrash_log_writer_release
 * are set-up time (they allocate and free).
 */
#ifndef RZCRASH_LOG_WRITER_H
#define RZCRASH_LOG_WRITER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The file's first bytes: the magic and the format version. */
#define RZCRASH_LOG_MAGIC "rzcrash"
#define RZCRASH_LOG_MAGIC_LENGTH 7
#define RZCRASH_LOG_VERSION 1

/* A runaway recursion is cut here, per thread and for an exception's stack. */
#define RZCRASH_LOG_MAX_FRAMES 512

/* At most this many threads are listed in a log. */
#define RZCRASH_LOG_MAX_THREADS 512

/* Room for an uncaught exception's name and reason, NUL included; longer
 * texts are cut before a whole character. */
#define RZCRASH_LOG_EXCEPTION_NAME_SIZE 256
#define RZCRASH_LOG_EXCEPTION_REASON_SIZE 1024

/* Values of the schema's enumerations that the writer uses. */
#define RZCRASH_LOG_OS_MAC_OS_X 0
#define RZCRASH_LOG_OS_IPHONE_OS 1
#define RZCRASH_LOG_OS_UNKNOWN 3
#define RZCRASH_LOG_ARCH_X86_64 1
#define RZCRASH_LOG_ARCH_UNKNOWN 6
#define RZCRASH_LOG_TYPE_ENCODING_MACH 1

/* Values prepared before any crash. Strings are heap copies owned by the writer. */
typedef struct rzcrash_log_writer {
    uint32_t symbol_strategy; /* 0 writes no symbols */
    bool user_requested;      /* false for crashes, true for live reports */
    uint8_t uuid[16];         /* the report's own random UUID */

    struct {
        char *version; /* never null after init */
        char *build;   /* may be null */
    } system_info;

    struct {
        char *model; /* may be null */
        int64_t cpu_type;
        int64_t cpu_subtype;
        uint32_t processor_count;
        uint32_t logical_processor_count;
    } machine_info;

    struct {
        char *app_identifier; /* never null after init */
        char *app_version;    /* never null after init */
    } application_info;

    struct {
        char *process_name; /* may be null */
        uint32_t process_id;
        char *process_path; /* may be null */
        uint64_t start_time;
        char *parent_process_name; /* may be null */
        uint32_t parent_process_id;
        bool native;
    } process_info;

    /* A copy of the executable's image record, made at set-up: the image a
     * log lists when the image list itself cannot be read (a crash may have
     * damaged it), for a log always names at least one image. */
    bool has_main_image;
    rzcrash_image main_image;

    /* Filled in place when the exception is recorded: the path from an
     * uncaught exception to the log allocates nothing. */
    struct {
        bool has_exception;
        char name[RZCRASH_LOG_EXCEPTION_NAME_SIZE];
        char reason[RZCRASH_LOG_EXCEPTION_REASON_SIZE];
        size_t callstack_count;
        uint64_t callstack[RZCRASH_LOG_MAX_FRAMES];
    } uncaught_exception;
} rzcrash_log_writer;

/* The signal part of a crash description. */
typedef struct rzcrash_log_bsd_signal_info {
    int32_t signo;
    int32_t code;
    uint64_t address;
} rzcrash_log_bsd_signal_info;

/* The Mach exception part, present only for Mach exceptions. */
typedef struct rzcrash_log_mach_signal_info {
    int32_t type;
    const uint64_t *code;
    uint32_t code_count;
} rzcrash_log_mach_signal_info;

/* How the process crashed: a signal, and a Mach exception or null. */
typedef struct rzcrash_log_signal_info {
    const rzcrash_log_bsd_signal_info *bsd_info;
    const rzcrash_log_mach_signal_info *mach_info;
} rzcrash_log_signal_info;

/*
 * Fills the writer (zeroing it first). Null identifier or version become
 * empty strings. Returns 5 when the current process's facts cannot be read;
 * everything else is gathered all the same, so the log stays complete.
 */
rzcrash_status rzcrash_log_writer_init(rzcrash_log_writer *writer, const char *app_identifier,
                                       const char *app_version, uint32_t symbol_strategy, bool user_requested);

/*
 * Records an uncaught exception: its name and reason (null becomes an empty
 * string; longer ones are cut to the room above) and its call stack (at most
 * RZCRASH_LOG_MAX_FRAMES). Only the first call records; later ones are
 * ignored and return false. Copies into the writer; allocates nothing.
 */
bool rzcrash_log_writer_set_exception(rzcrash_log_writer *writer, const char *name, const char *reason,
                                      const uint64_t *callstack, size_t callstack_count);

/*
 * Writes the whole log into file. crashed_thread is marked crashed and written
 * first, whatever the thread cap of RZCRASH_LOG_MAX_THREADS cuts off; the
 * calling thread is listed only when current_state is given, with those
 * registers. The other threads are stopped for the length of the write; a
 * crashed_thread other than the caller is waited for past the stop's deadline
 * (rzcrash_threads_suspend_patiently) when it is slow to answer. With
 * a limit on the file, threads that would not fit (room kept for the images)
 * are left out, so the log stays whole. Other write errors show in the file's
 * failed flag (the caller closes it).
 */
rzcrash_status rzcrash_log_writer_write(rzcrash_log_writer *writer, rzcrash_thread_t crashed_thread,
                                        rzcrash_image_list *image_list, rzcrash_output_file *file,
                                        const rzcrash_log_signal_info *siginfo,
                                        const rzcrash_thread_state *current_state);

/*
 * rzcrash_log_writer_write in two halves, for a caller that must keep the
 * other threads stopped beyond the write (until its file is flushed and has
 * its name): rzcrash_log_writer_threads lists the threads a log holds, in
 * its order (the crashed thread first, then the calling thread when it is
 * written with its own state, at most capacity); the caller stops them
 * (rzcrash_threads_suspend), writes with rzcrash_log_writer_write_stopped and
 * resumes them when it is done. When the task's threads cannot be read, the
 * list holds only those two.
 */
size_t rzcrash_log_writer_threads(rzcrash_thread_t crashed_thread, bool with_current_thread,
                                  rzcrash_thread_t *threads, size_t capacity);
rzcrash_status rzcrash_log_writer_write_stopped(rzcrash_log_writer *writer, rzcrash_thread_t crashed_thread,
                                                rzcrash_image_list *image_list, rzcrash_output_file *file,
                                                const rzcrash_log_signal_info *siginfo,
                                                const rzcrash_thread_state *current_state,
                                                const rzcrash_thread_t *threads, size_t thread_count);

/* Copies the first image of the list (the executable) into the writer.
 * Set-up time. */
void rzcrash_log_writer_set_main_image(rzcrash_log_writer *writer, rzcrash_image_list *image_list);

/* Nothing to do; always 0. */
rzcrash_status rzcrash_log_writer_finish(rzcrash_log_writer *writer);

/* Frees the writer's strings and call stack; the record is the caller's. */
void rzcrash_log_writer_release(rzcrash_log_writer *writer);

/* Section writers: file or null, values → encoded size. */
size_t rzcrash_writer_write_report_info(rzcrash_output_file *file, const rzcrash_log_writer *writer);
size_t rzcrash_writer_write_system_info(rzcrash_output_file *file, const rzcrash_log_writer *writer,
                                        int64_t timestamp);
size_t rzcrash_writer_write_processor_info(rzcrash_output_file *file, uint64_t cpu_type, uint64_t cpu_subtype);
size_t rzcrash_writer_write_machine_info(rzcrash_output_file *file, const rzcrash_log_writer *writer);
size_t rzcrash_writer_write_app_info(rzcrash_output_file *file, const char *app_identifier,
                                     const char *app_version);
size_t rzcrash_writer_write_process_info(rzcrash_output_file *file, const rzcrash_log_writer *writer);
size_t rzcrash_writer_write_thread(rzcrash_output_file *file, const rzcrash_log_writer *writer,
                                   rzcrash_image_list *image_list, rzcrash_thread_t thread, uint32_t thread_number,
                                   const rzcrash_thread_state *state, bool crashed);
size_t rzcrash_writer_write_thread_frame(rzcrash_output_file *file, const rzcrash_log_writer *writer,
                                         rzcrash_image_list *image_list, uint64_t pc);
size_t rzcrash_writer_write_symbol(rzcrash_output_file *file, const char *name, uint64_t start_address);
size_t rzcrash_writer_write_binary_image(rzcrash_output_file *file, const rzcrash_image *image);
size_t rzcrash_writer_write_exception(rzcrash_output_file *file, const rzcrash_log_writer *writer,
                                      rzcrash_image_list *image_list);
size_t rzcrash_writer_write_signal(rzcrash_output_file *file, const rzcrash_log_signal_info *siginfo);
size_t rzcrash_writer_write_mach_signal(rzcrash_output_file *file, const rzcrash_log_mach_signal_info *mach_info);

#ifdef __cplusplus
}
#endif

#endif
