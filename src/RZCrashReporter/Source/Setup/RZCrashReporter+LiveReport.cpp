// Live reports: the crash log of the running process, written through the
// same crash-time path into a temporary file and read back. Nothing in the
// app asks for one; they serve diagnostics and tests.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"

namespace {

std::string temporaryDirectory() {
    const char* tmp = getenv("TMPDIR");
    return (tmp != nullptr && tmp[0] != '\0') ? std::string(tmp) : std::string("/tmp");
}

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

// Every way out of a live report removes its temporary file and frees the writer.
struct LiveReportFile {
    std::string path;
    rzcrash_log_writer* writer = nullptr;
    ~LiveReportFile() {
        if (writer != nullptr) rzcrash_log_writer_release(writer);
        if (!path.empty() && unlink(path.c_str()) != 0)
            platform::log(std::string("Failure occured deleting live crash report: ") + strerror(errno));
    }
};

}  // namespace

std::optional<platform::Bytes> BITRZCrashReporter::generateLiveReport(platform::Error* error) {
    return writeLiveReport(rzcrash_current_thread(), uint64_t(uintptr_t(__builtin_return_address(0))),
                                        error);
}

std::optional<platform::Bytes> BITRZCrashReporter::generateLiveReportWithThread(rzcrash_thread_t thread,
                                                                                platform::Error* error) {
    return writeLiveReport(thread, uint64_t(uintptr_t(__builtin_return_address(0))), error);
}

std::optional<platform::Bytes> BITRZCrashReporter::writeLiveReport(rzcrash_thread_t thread, uint64_t address,
                                                                   platform::Error* error) {
    std::string templ = platform::appendPathComponent(temporaryDirectory(), "live_crash_report.XXXXXX");
    int fd = mkstemp(templ.data());
    if (fd < 0) {
        rzcrash_set_posix_error(error, errno, localized("Failed to create temporary path"));
        return std::nullopt;
    }
    // Declared before the cleanup, so that it is still there when the cleanup
    // releases it.
    rzcrash_log_writer writer;
    LiveReportFile cleanup;
    cleanup.path = templ;

    rzcrash_log_writer_init(&writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(),
                            mapToAsyncSymbolicationStrategy(config_->symbolicationStrategy()), true);
    cleanup.writer = &writer;
    rzcrash_output_file file;
    rzcrash_output_file_init(&file, fd, RZCRASH_LOG_FILE_LIMIT);

    rzcrash_log_bsd_signal_info bsd = {SIGTRAP, TRAP_TRACE, address};
    rzcrash_log_signal_info siginfo = {&bsd, nullptr};
    rzcrash_image_list* images = rzcrash_shared_image_list();
    rzcrash_image_list_refresh(images);

    rzcrash_status result;
    if (thread == rzcrash_current_thread()) {
        rzcrash_live_report_record record = {&writer, &file, &siginfo, images};
        result = rzcrash_async_thread_state_current(rzcrash_live_report_callback, &record);
    } else {
        result = rzcrash_log_writer_write(&writer, thread, images, &file, &siginfo, nullptr);
    }
    rzcrash_log_writer_finish(&writer);
    // The writer does not stop on a failed write (it cannot, at crash time);
    // here a file shorter than what was accepted is a failure, not a report.
    bool flushed = rzcrash_output_file_flush(&file);
    struct stat written;
    bool complete = flushed && fstat(fd, &written) == 0 && uint64_t(written.st_size) == file.total_bytes;
    if (!rzcrash_output_file_close(&file)) {
        close(fd);
        complete = false;
    }

    if (result != RZCRASH_STATUS_OK || !complete) {
        platform::log(std::string("Write failed with error ") +
                      rzcrash_status_message(result != RZCRASH_STATUS_OK ? result : rzcrash_status(RZCRASH_STATUS_OUTPUT)));
        rzcrash_set_error(error, RZCrashReporterErrorUnknown, "Failed to write the crash report to disk", nullptr);
        return std::nullopt;
    }
    std::optional<platform::Bytes> data = platform::readFile(templ);
    if (!data) {
        rzcrash_set_error(error, RZCrashReporterErrorUnknown, localized("Unable to open live crash report for reading"),
                          nullptr);
        return std::nullopt;
    }
    return data;
}
