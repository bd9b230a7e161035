// Configuration and enabling of the crash reporter: everything crash time
// will read is prepared here, while allocating and locking are still allowed.
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kAlreadyEnabled = "The crash reporter has alread been enabled";

// Set by the first enable attempt and never cleared: one reporter per process.
// The same lock guards what the catching of signals has prepared.
std::mutex g_enableLock;
bool g_reporterEnabled = false;
// The report path the crash context was prepared for (null while it was
// not): the context's own copy. A plain pointer, set by the executable's
// preinit entry before any dynamic initialiser of this unit would run (one
// would empty a std::string again, and the start take a second reserve).
constinit const char* g_preparedReportPath = nullptr;
// The six signals are caught (by startCatchingSignals or an enable).
bool g_signalsCaught = false;

// How many processes on one report folder get a reserve of their own.
constexpr int kReserveSlots = 4;

std::string reservePath(const std::string& reportPath, int slot) {
    std::string path = reportPath + RZCrashReporterPartialReportSuffix;
    return slot == 0 ? path : path + "-" + std::to_string(slot + 1);
}

// A reserve of no living process, open and locked by the caller; -1 when
// there is none at the path or a process holds it. A log found in it was
// left by a process that died while it wrote its crash log: it becomes a
// crash log of its own (its take-over reads what is whole of it), and the
// reserve is opened anew (when `create`) or not at all.
int lockReserve(const std::string& path, const std::string& reportPath, bool create) {
    static const uint8_t kHeader[RZCRASH_LOG_MAGIC_LENGTH + 1] = {'r', 'z', 'c', 'r', 'a', 's', 'h', RZCRASH_LOG_VERSION};
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;  // a living process's (this one's too)
        }
        // Locked after it was opened: in between, the file may have left the
        // name (a crash named the log it wrote there, then let go of it).
        struct stat opened {}, atPath {};
        if (fstat(fd, &opened) != 0 || stat(path.c_str(), &atPath) != 0 || opened.st_dev != atPath.st_dev ||
            opened.st_ino != atPath.st_ino) {
            close(fd);
            continue;
        }
        uint8_t head[sizeof kHeader] = {};
        if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0)
            return fd;
        const bool moved = rzcrash_name_crash_log(path.c_str(), reportPath.c_str());
        close(fd);
        // Every name taken: the log stays here until one is free.
        if (!moved || !create) return -1;
    }
    return -1;
}

// The reserve a crash log is written into: a file of a whole log's size,
// allocated while the disk has room (a crash on a full disk still has it),
// open and locked for the life of the process (two processes on one folder
// never share one; the lock goes with the process). -1 when no reserve can
// be had.
int takeReserve(const std::string& reportPath, std::string* partialPath) {
    *partialPath = reservePath(reportPath, 0);
    for (int slot = 0; slot < kReserveSlots; slot++) {
        const std::string path = reservePath(reportPath, slot);
        const int fd = lockReserve(path, reportPath, true);
        if (fd >= 0) {
            uint8_t head[RZCRASH_LOG_MAGIC_LENGTH + 1] = {};
            const ssize_t n = pread(fd, head, sizeof head, 0);
            struct stat info {};
            const bool zeros = std::all_of(head, head + (n > 0 ? n : 0), [](uint8_t b) { return b == 0; });
            if (fstat(fd, &info) != 0 || off_t(info.st_size) != off_t(RZCRASH_LOG_FILE_LIMIT) || !zeros) {
                if (ftruncate(fd, 0) != 0) {
                    close(fd);
                    continue;
                }
            }
            // On a full disk the room may not be had: the reserve is kept for
            // what fits, and a later start tries again.
            posix_fallocate(fd, 0, off_t(RZCRASH_LOG_FILE_LIMIT));
            *partialPath = path;
            return fd;
        }
    }
    return -1;
}

std::string processName() {
    const char* name = program_invocation_short_name;
    return name != nullptr ? std::string(name) : std::string();
}

std::string identifierFromBundle(const platform::Bundle& bundle) {
    std::string identifier = bundle.bundleIdentifier();
    if (!identifier.empty()) return identifier;
    std::string name = processName();
    if (name.empty()) throw RZCrashReporterException("Can not determine process identifier or process name");
    platform::log("[RZCrashReporter] Warning -- bundle identifier, using process name " + name);
    return name;
}

std::string versionFromBundle(const platform::Bundle& bundle) {
    const platform::Value& version = bundle.objectForInfoDictionaryKey("CFBundleVersion");
    if (const std::string* text = version.asString()) return *text;
    platform::log("[RZCrashReporter] Warning -- bundle version unavailable");
    return std::string();
}

// Creates each missing folder of the path with the given permissions.
bool createDirectoryWithPermissions(const std::string& path, mode_t mode, platform::Error* error) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !createDirectoryWithPermissions(path.substr(0, slash), mode, error))
        return false;
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        int code = errno;
        if (error != nullptr) {
            *error = platform::Error(platform::kPosixErrorDomain, code,
                                     platform::Dictionary{
                                         {platform::kLocalizedDescriptionKey,
                                          "Could not create the folder " + path + ": " + std::strerror(code)},
                                         {platform::kFilePathErrorKey, path},
                                     });
        }
        return false;
    }
    // mkdir applies the umask; the folder is meant to be exactly 0755.
    chmod(path.c_str(), mode);
    return true;
}

}  // namespace

std::shared_ptr<BITRZCrashReporterConfig> BITRZCrashReporterConfig::defaultConfiguration() {
    return std::make_shared<BITRZCrashReporterConfig>();
}

std::shared_ptr<BITRZCrashReporter> BITRZCrashReporter::sharedReporter() {
    static auto* shared = new std::shared_ptr<BITRZCrashReporter>(std::make_shared<BITRZCrashReporter>());
    return *shared;
}

BITRZCrashReporter::BITRZCrashReporter() : BITRZCrashReporter(BITRZCrashReporterConfig::defaultConfiguration()) {}

BITRZCrashReporter::BITRZCrashReporter(std::shared_ptr<BITRZCrashReporterConfig> configuration)
    : BITRZCrashReporter(platform::Bundle::main(), std::move(configuration)) {}

BITRZCrashReporter::BITRZCrashReporter(const platform::Bundle& bundle,
                                       std::shared_ptr<BITRZCrashReporterConfig> configuration)
    : BITRZCrashReporter(identifierFromBundle(bundle), versionFromBundle(bundle), std::move(configuration)) {}

BITRZCrashReporter::BITRZCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                                       std::shared_ptr<BITRZCrashReporterConfig> configuration)
    : config_(configuration != nullptr ? std::move(configuration) : BITRZCrashReporterConfig::defaultConfiguration()),
      applicationIdentifier_(std::move(applicationIdentifier)),
      applicationVersion_(std::move(applicationVersion)) {
    // The image list is filled from the loader on first use, while the process is healthy.
    rzcrash_shared_image_list();

    std::string folder = applicationIdentifier_;
    for (char& c : folder)
        if (c == '/') c = '_';
    crashReportDirectory_ = platform::appendPathComponent(
        platform::appendPathComponent(platform::cachesDirectory(), RZCrashReporterDataFolderName), folder);
}

std::string BITRZCrashReporter::queuedCrashReportDirectory() const {
    return platform::appendPathComponent(crashReportDirectory_, "queued_reports");
}

std::string BITRZCrashReporter::crashReportPath() const {
    return platform::appendPathComponent(crashReportDirectory_, RZCrashReporterLiveReportFileName);
}

std::vector<std::string> BITRZCrashReporter::pendingCrashReportPaths() const {
    // Logs left in the reserves of processes that died writing them wait too.
    for (int slot = 0; slot < kReserveSlots; slot++) {
        const int fd = lockReserve(reservePath(crashReportPath(), slot), crashReportPath(), false);
        if (fd >= 0) close(fd);
    }
    struct Pending {
        std::string path;
        struct timespec modified;
        unsigned n;
    };
    std::vector<Pending> found;
    const std::string reportPath = crashReportPath();
    for (unsigned n = 1; n <= RZCRASH_MAX_CRASH_LOGS; n++) {
        char path[4096];
        if (!rzcrash_crash_log_path(reportPath.c_str(), n, path, sizeof path)) break;
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) found.push_back({path, info.st_mtim, n});
    }
    std::sort(found.begin(), found.end(), [](const Pending& a, const Pending& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.n < b.n;
    });
    std::vector<std::string> paths;
    for (const Pending& pending : found) paths.push_back(pending.path);
    return paths;
}

bool BITRZCrashReporter::hasPendingCrashReport() const { return !pendingCrashReportPaths().empty(); }

std::optional<platform::Bytes> BITRZCrashReporter::loadPendingCrashReportData(platform::Error* error) const {
    const auto paths = pendingCrashReportPaths();
    return platform::readFile(paths.empty() ? crashReportPath() : paths.front(), error);
}

bool BITRZCrashReporter::purgePendingCrashReport(platform::Error* error) const {
    const auto paths = pendingCrashReportPaths();
    return platform::removeItem(paths.empty() ? crashReportPath() : paths.front(), error);
}

void BITRZCrashReporter::setCrashCallbacks(const RZCrashReporterCallbacks* callbacks) {
    if (enabled_) throw RZCrashReporterException(kAlreadyEnabled);
    if (callbacks == nullptr || callbacks->version != 0) {
        std::fprintf(stderr, "setCrashCallbacks: unsupported callbacks version\n");
        std::abort();
    }
    rzcrash_set_crash_callbacks(callbacks->context, callbacks->handleSignal);
}

uint32_t BITRZCrashReporter::mapToAsyncSymbolicationStrategy(uint64_t strategy) { return uint32_t(strategy & 3); }

bool BITRZCrashReporter::populateCrashReportDirectory(platform::Error* error) const {
    constexpr mode_t kFolderMode = 0755;
    return createDirectoryWithPermissions(crashReportDirectory_, kFolderMode, error) &&
           createDirectoryWithPermissions(queuedCrashReportDirectory(), kFolderMode, error);
}

std::shared_ptr<BITRZCrashMachExceptionServer> BITRZCrashReporter::enableMachExceptionServerWithPreviousPortSet(
    std::shared_ptr<BITRZCrashMachExceptionPortSet>* previousPortSet, rzcrash_mach_exception_callback callback,
    void* context, platform::Error* error) {
    // On a Mach kernel the server would next be asked for a port with
    // rzcrash_mach_exception_mask_for_darwin_major(...) and registered for the
    // task; here it cannot even be created.
    platform::Error serverError;
    auto server = BITRZCrashMachExceptionServer::initWithCallBack(callback, context, &serverError);
    if (server == nullptr) {
        rzcrash_set_error(error, RZCrashReporterErrorOperatingSystem, "Failed to instantiate the Mach exception server.",
                          &serverError);
        return nullptr;
    }
    if (previousPortSet != nullptr) *previousPortSet = nullptr;
    return server;
}

bool BITRZCrashReporter::prepareCrashContext(platform::Error* error) {
    if (!populateCrashReportDirectory(error)) return false;
    rzcrash_crash_context* context = rzcrash_shared_crash_context();
    const std::string reportPath = crashReportPath();
    // The strings of an earlier preparation stay allocated: a crash on
    // another thread may be reading them.
    context->report_path = strdup(reportPath.c_str());
    std::string partial;
    const int previousReserve = context->reserve_fd;
    context->reserve_fd = takeReserve(reportPath, &partial);
    if (previousReserve >= 0) close(previousReserve);
    context->partial_report_path = strdup(partial.c_str());
    context->image_list = rzcrash_shared_image_list();
    rzcrash_image_list_refresh(context->image_list);
    // Its result is not looked at: a writer without process facts still writes a complete log.
    rzcrash_log_writer_init(&context->writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(),
                            mapToAsyncSymbolicationStrategy(config_->symbolicationStrategy()), false);
    rzcrash_log_writer_set_main_image(&context->writer, context->image_list);
    // The stop signal that freezes the other threads while the log is written.
    rzcrash_threads_prepare();
    g_preparedReportPath = context->report_path;
    return true;
}

// The six signals, each with the crash callback, in this order; the first
// failure stops (signals registered stay registered).
bool BITRZCrashReporter::catchSignals(BITRZCrashSignalHandler* handler, platform::Error* error) {
    for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP})
        if (!handler->registerHandlerForSignal(signo, rzcrash_signal_crash_callback, rzcrash_shared_crash_context(),
                                               error))
            return false;
    g_signalsCaught = true;
    return true;
}

void BITRZCrashReporter::gatherProcessFactsAhead() {
    rzcrash_shared_image_list();
    int32_t cores = 0;
    rzcrash_sysctl_read_int("hw.physicalcpu_max", &cores);
}

bool BITRZCrashReporter::startCatchingSignals(platform::Error* error) {
    std::lock_guard<std::mutex> lock(g_enableLock);
    if (g_signalsCaught) return true;
    if (!prepareCrashContext(error)) return false;
    BITRZCrashSignalHandler* handler = BITRZCrashSignalHandler::sharedHandler();
    if (handler == nullptr) {
        rzcrash_set_posix_error(error, ENOMEM, "Could not initialize alternative signal stack");
        return false;
    }
    return catchSignals(handler, error);
}

bool BITRZCrashReporter::enableCrashReporter(platform::Error* error) {
    std::lock_guard<std::mutex> lock(g_enableLock);
    if (g_reporterEnabled) {
        rzcrash_set_error(error, RZCrashReporterErrorResourceBusy,
                          "A RZCrashReporter instance has already been enabled", nullptr);
        return false;
    }
    g_reporterEnabled = true;
    if (enabled_) throw RZCrashReporterException(kAlreadyEnabled);

    rzcrash_crash_context* context = rzcrash_shared_crash_context();
    if (g_preparedReportPath != nullptr && g_preparedReportPath == crashReportPath()) {
        // Catching began earlier for this folder: its reserve and writer
        // stand; only what this reporter adds changes, and the libraries
        // loaded since then join the images.
        context->writer.symbol_strategy = mapToAsyncSymbolicationStrategy(config_->symbolicationStrategy());
        rzcrash_image_list_refresh(context->image_list);
    } else if (!prepareCrashContext(error)) {
        return false;
    }

    BITRZCrashSignalHandler* handler = BITRZCrashSignalHandler::sharedHandler();
    if (handler == nullptr && config_->signalHandlerType() <= BITRZCrashReporterConfig::SignalHandlerTypeMach) {
        rzcrash_set_posix_error(error, ENOMEM, "Could not initialize alternative signal stack");
        return false;
    }
    if (config_->signalHandlerType() == BITRZCrashReporterConfig::SignalHandlerTypeMach) {
        if (!handler->registerHandlerForSignal(SIGABRT, rzcrash_signal_crash_callback, context, error)) return false;
        machServer_ = enableMachExceptionServerWithPreviousPortSet(&previousMachPorts_,
                                                                   rzcrash_mach_exception_crash_callback, context, error);
        if (machServer_ == nullptr) return false;
        if (previousMachPorts_ != nullptr)
            context->previous_mach_ports = previousMachPorts_->asyncSafeRepresentation();
        else
            std::memset(&context->previous_mach_ports, 0, sizeof context->previous_mach_ports);
    } else if (config_->signalHandlerType() == BITRZCrashReporterConfig::SignalHandlerTypeBSD && !g_signalsCaught) {
        if (!catchSignals(handler, error)) return false;
    }

    std::set_terminate(rzcrash_uncaught_exception_handler);
    enabled_ = true;
    return true;
}
