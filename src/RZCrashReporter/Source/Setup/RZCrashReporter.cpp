// Configuration and enabling of the crash reporter: everything crash time
// will read is prepared here, while allocating and locking are still allowed.
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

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
std::mutex g_enableLock;
bool g_reporterEnabled = false;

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

bool BITRZCrashReporter::hasPendingCrashReport() const { return platform::fileExists(crashReportPath()); }

std::optional<platform::Bytes> BITRZCrashReporter::loadPendingCrashReportData(platform::Error* error) const {
    return platform::readFile(crashReportPath(), error);
}

bool BITRZCrashReporter::purgePendingCrashReport(platform::Error* error) const {
    return platform::removeItem(crashReportPath(), error);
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

bool BITRZCrashReporter::enableCrashReporter(platform::Error* error) {
    {
        std::lock_guard<std::mutex> lock(g_enableLock);
        if (g_reporterEnabled) {
            rzcrash_set_error(error, RZCrashReporterErrorResourceBusy,
                              "A RZCrashReporter instance has already been enabled", nullptr);
            return false;
        }
        g_reporterEnabled = true;
    }
    if (enabled_) throw RZCrashReporterException(kAlreadyEnabled);

    if (!populateCrashReportDirectory(error)) return false;

    rzcrash_crash_context* context = rzcrash_shared_crash_context();
    context->report_path = strdup(crashReportPath().c_str());
    std::string partial = crashReportPath() + RZCrashReporterPartialReportSuffix;
    // A log cut short by an earlier process's death is of no use to anyone.
    unlink(partial.c_str());
    context->partial_report_path = strdup(partial.c_str());
    context->image_list = rzcrash_shared_image_list();
    rzcrash_image_list_refresh(context->image_list);
    // Its result is not looked at: a writer without process facts still writes a complete log.
    rzcrash_log_writer_init(&context->writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(),
                            mapToAsyncSymbolicationStrategy(config_->symbolicationStrategy()), false);
    // The stop signal that freezes the other threads while the log is written.
    rzcrash_threads_prepare();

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
    } else if (config_->signalHandlerType() == BITRZCrashReporterConfig::SignalHandlerTypeBSD) {
        for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP}) {
            if (!handler->registerHandlerForSignal(signo, rzcrash_signal_crash_callback, context, error)) return false;
        }
    }

    std::set_terminate(rzcrash_uncaught_exception_handler);
    enabled_ = true;
    return true;
}
