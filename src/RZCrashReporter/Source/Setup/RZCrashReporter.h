// BITRZCrashReporter: the facade of the crash reporter core. Enabling it
// prepares, while the process is healthy, everything crash time needs (the
// report folder and path, the reserve a log is written into, the crash log
// writer with its cached values, the loaded image list, the signal handlers,
// the uncaught-exception handler), so that a crash writes one file,
// "live_report.rzcrash" (or, while that one waits to be taken over,
// "live_report-2.rzcrash" and so on), which the crash manager picks up at the
// next start. Only one reporter per process can be enabled, once, for good;
// the catching of signals may begin earlier (startCatchingSignals).
//
// Threads: set-up on the caller's thread (the main thread at start-up); the
// enable flag is guarded by a process-wide lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashCallbacks.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionPortSet.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionServer.h"
#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {
class Bundle;
}
class BITRZCrashSignalHandler;

// Raised on misuse of the reporter (it is a programming error, not a failure).
class RZCrashReporterException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The name of the crash log file in the report folder.
inline constexpr const char* RZCrashReporterLiveReportFileName = "live_report.rzcrash";
// Appended to the report path for the reserve a crash log is written into
// (a second process on the same folder adds "-2", and so on).
inline constexpr const char* RZCrashReporterPartialReportSuffix = ".partial";
// The reporter's own folder inside the app's Caches folder.
inline constexpr const char* RZCrashReporterDataFolderName = "com.razere.RZCrashReporter";

class BITRZCrashReporterConfig {
public:
    // 0: signals (SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP); 1: the Mach
    // exception server and SIGABRT; other values: only the uncaught-exception handler.
    enum : uint64_t { SignalHandlerTypeBSD = 0, SignalHandlerTypeMach = 1 };

    static std::shared_ptr<BITRZCrashReporterConfig> defaultConfiguration();
    BITRZCrashReporterConfig() : BITRZCrashReporterConfig(SignalHandlerTypeBSD, 0) {}
    BITRZCrashReporterConfig(uint64_t signalHandlerType, uint64_t symbolicationStrategy)
        : signalHandlerType_(signalHandlerType), symbolicationStrategy_(symbolicationStrategy) {}

    uint64_t signalHandlerType() const { return signalHandlerType_; }
    // Bit set: 1 symbol table, 2 class metadata; 0 none.
    uint64_t symbolicationStrategy() const { return symbolicationStrategy_; }

private:
    uint64_t signalHandlerType_;
    uint64_t symbolicationStrategy_;
};

class BITRZCrashReporter {
public:
    // The shared reporter (main bundle, default configuration), made once.
    static std::shared_ptr<BITRZCrashReporter> sharedReporter();

    // Identifier and version from the main bundle, default configuration.
    BITRZCrashReporter();
    explicit BITRZCrashReporter(std::shared_ptr<BITRZCrashReporterConfig> configuration);
    // Identifier: the bundle's, else the process name (with a warning line);
    // throws RZCrashReporterException when there is neither. Version: the info
    // dictionary's "CFBundleVersion", else "" (with a warning line).
    BITRZCrashReporter(const platform::Bundle& bundle, std::shared_ptr<BITRZCrashReporterConfig> configuration);
    BITRZCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                       std::shared_ptr<BITRZCrashReporterConfig> configuration);

    BITRZCrashReporter(const BITRZCrashReporter&) = delete;
    BITRZCrashReporter& operator=(const BITRZCrashReporter&) = delete;

    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }
    const std::shared_ptr<BITRZCrashReporterConfig>& configuration() const { return config_; }

    // <Caches>/com.razere.RZCrashReporter/<identifier with "/" as "_">.
    const std::string& crashReportDirectory() const { return crashReportDirectory_; }
    std::string queuedCrashReportDirectory() const;
    std::string crashReportPath() const;

    // The crash logs that wait for the next start, oldest first. The
    // single-log calls below act on the first of them.
    std::vector<std::string> pendingCrashReportPaths() const;
    bool hasPendingCrashReport() const;
    std::optional<platform::Bytes> loadPendingCrashReportData(platform::Error* error = nullptr) const;
    bool purgePendingCrashReport(platform::Error* error = nullptr) const;

    // Catches the fatal signals from now on, before any reporter is enabled:
    // a crash in the first moments of a start writes its log as an enabled
    // reporter's would. Prepares everything crash time needs and installs the
    // six signal handlers; the uncaught-exception handler and the process's
    // one enable are left to enableCrashReporter, which, for a reporter with
    // the same report path, takes the catching over. Once per process (later
    // calls answer true). False, with the error, when the folder or a handler
    // cannot be set up.
    bool startCatchingSignals(platform::Error* error = nullptr);
    // What setting up reads of the process and the machine and keeps for the
    // process (the loaded images, the processor count), read now: a caller
    // that holds signals while a reporter makes its folders keeps that span
    // to the making. Makes nothing on disk.
    static void gatherProcessFactsAhead();

    // Stores the post-crash callback process-wide. Throws when this reporter
    // is enabled; a version other than 0 stops the process.
    void setCrashCallbacks(const RZCrashReporterCallbacks* callbacks);

    // Once per process: a second attempt (by any reporter) fails with code 3,
    // also when the first one failed later on.
    bool enableCrashReporter(platform::Error* error = nullptr);
    bool isEnabled() const { return enabled_; }

    // The crash log of the running process, as if it had crashed with SIGTRAP
    // here: of the calling thread, or of `thread` (the calling thread is then
    // left out of the log).
    std::optional<platform::Bytes> generateLiveReport(platform::Error* error = nullptr);
    std::optional<platform::Bytes> generateLiveReportWithThread(rzcrash_thread_t thread,
                                                                platform::Error* error = nullptr);

    // The strategy's low two bits.
    static uint32_t mapToAsyncSymbolicationStrategy(uint64_t strategy);
    // Creates the report folder and the queued report folder (0755) when missing.
    bool populateCrashReportDirectory(platform::Error* error = nullptr) const;
    // The Mach exception server for the reporter; not available on this platform
    // (null with RZCrashReporterErrorDomain code 1).
    std::shared_ptr<BITRZCrashMachExceptionServer> enableMachExceptionServerWithPreviousPortSet(
        std::shared_ptr<BITRZCrashMachExceptionPortSet>* previousPortSet, rzcrash_mach_exception_callback callback,
        void* context, platform::Error* error);

private:
    // Everything crash time reads: folder, paths, reserve, images, writer, the
    // stop signal. Once per report path.
    bool prepareCrashContext(platform::Error* error);
    static bool catchSignals(BITRZCrashSignalHandler* handler, platform::Error* error);
    // address: where the live report says the "crash" happened.
    std::optional<platform::Bytes> writeLiveReport(rzcrash_thread_t thread, uint64_t address, platform::Error* error);

    std::shared_ptr<BITRZCrashReporterConfig> config_;
    bool enabled_ = false;
    std::shared_ptr<BITRZCrashMachExceptionServer> machServer_;
    std::shared_ptr<BITRZCrashMachExceptionPortSet> previousMachPorts_;
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::string crashReportDirectory_;
};
