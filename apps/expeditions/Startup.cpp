#include "Startup.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Setup/RZCrashProcessInfo.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "crash/BITCrashManager.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "screens/VNHAppDelegate.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"

namespace {

// The longest start-up waits for a crash report to go out.
constexpr double kCrashUploadWait = 20.0;

// The SDK's delegate of the tools that run without the menus: it names the
// user, and answers nothing else.
class AppSDKDelegate : public BITRazereManagerDelegate {
public:
    bool respondsToSelector(std::string_view selector) const override {
        return selector == BITRazereManagerDelegate::kUserNameSelector;
    }
    std::optional<std::string> userNameForRazereManager(BITRazereManager&, BITRazereBaseManager&) override {
        return VNHAppDelegate::userNameForReports();
    }
};

// What catching crashes made in the home: its folders, outermost first, then
// the crash log's reserve. Written before a quit signal may read it: an
// entry counts once it is whole.
constexpr int kMadeLimit = 16;
char gMadeInHome[kMadeLimit][PATH_MAX];
std::atomic<int> gMadeCount{0};

void noteMadeInHome(const std::string& path) {
    const int n = gMadeCount.load();
    if (n >= kMadeLimit || path.size() >= PATH_MAX) return;
    std::memcpy(gMadeInHome[n], path.c_str(), path.size() + 1);
    gMadeCount.store(n + 1);
}

// The folders on the way to `path` (itself too) that are not there, outermost first.
std::vector<std::string> missingFolders(const std::filesystem::path& path) {
    std::vector<std::string> missing;
    std::error_code error;
    for (auto folder = path; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder, error) || error) break;
        missing.insert(missing.begin(), folder.string());
    }
    return missing;
}

std::set<std::string> filesStartingWith(const std::string& prefix) {
    std::set<std::string> found;
    std::error_code error;
    const std::filesystem::path start(prefix);
    for (const auto& entry : std::filesystem::directory_iterator(start.parent_path(), error))
        if (entry.path().string().rfind(prefix, 0) == 0) found.insert(entry.path().string());
    return found;
}

// The file this process holds open whose path begins with `prefix`.
std::string heldFileStartingWith(const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(prefix, 0) == 0) return target;
    }
    return "";
}

}  // namespace

void catchCrashesFromStart() {
    // Under a debugger crashes are the debugger's, as the SDK has it.
    if (auto process = BITRZCrashProcessInfo::currentProcessInfo(); process && process->isTraced()) return;
    // What makes nothing in the home comes first, while a quit signal still
    // ends the start at once: the facts the reporter keeps for the process
    // (the loaded images, a hundred and more libraries; the processor count,
    // whose reading asks every processor, slow on a busy virtual machine) and
    // the bundle's.
    BITRZCrashReporter::gatherProcessFactsAhead();
    platform::Bundle::main().infoDictionary();
    // A quit signal waits until what is made here is noted, so that the
    // start it ends takes all of it back; the wait is as short as making it.
    sigset_t quitSignals, before;
    sigemptyset(&quitSignals);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, signo);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &before);
    struct Unblock {
        const sigset_t& mask;
        ~Unblock() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } unblock{before};
    try {
        // Making the reporter makes the home's caches folder.
        auto folders = missingFolders(std::filesystem::path(platform::appHomePath()) / "Library" / "Caches");
        // The crash manager's own reporter has the same folder: the main bundle's.
        BITRZCrashReporter reporter(platform::Bundle::main(), BITRZCrashReporterConfig::defaultConfiguration());
        for (const auto& folder : missingFolders(reporter.queuedCrashReportDirectory())) folders.push_back(folder);
        const std::string reserves = reporter.crashReportPath() + RZCrashReporterPartialReportSuffix;
        const auto reservesBefore = filesStartingWith(reserves);
        platform::Error error;
        if (!reporter.startCatchingSignals(&error))
            platform::logf("[RazereSDK] WARNING: Could not catch crashes from the start: %@",
                           error.localizedDescription());
        for (const auto& folder : folders) noteMadeInHome(folder);
        const std::string reserve = heldFileStartingWith(reserves);
        if (!reserve.empty() && !reservesBefore.count(reserve)) noteMadeInHome(reserve);
    } catch (const RZCrashReporterException& exception) {
        platform::logf("[RazereSDK] WARNING: Could not catch crashes from the start: %@", std::string(exception.what()));
    }
}

void leaveHomeAsFound() {
    // The reserve first, then the folders from the inside out; a folder that
    // holds something else by now stays.
    for (int i = gMadeCount.load() - 1; i >= 0; --i)
        if (::unlink(gMadeInHome[i]) != 0) ::rmdir(gMadeInHome[i]);
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void startServiceSDK() {
    static const auto delegate = std::make_shared<AppSDKDelegate>();
    BITCrashManager::installComponentFactory();
    auto sdk = BITRazereManager::sharedRazereManager();
    sdk->configureWithBetaIdentifier(VNHBetaAppIdentifier, VNHLiveAppIdentifier, delegate);
    sdk->setServerURL(bit_defaultServerURL());
    auto crashManager = std::dynamic_pointer_cast<BITCrashManager>(sdk->crashManager());
    if (crashManager) crashManager->setCrashManagerStatus(BITCrashManagerStatusSendAutomatically);
    sdk->setDisableUpdateManager(true);
    sdk->startManager();
    // The app is in front from its start on.
    platform::ui::Application::sharedApplication().becomeActive();
    // A quit meanwhile (the table's window closed, a quit signal) ends the wait.
    auto& application = platform::ui::Application::sharedApplication();
    if (crashManager && (crashManager->didCrashInLastSession() || crashManager->hasPendingCrashReport()))
        platform::RunLoop::main().runUntil(
            [&] {
                return application.isQuitRequested() ||
                       (!crashManager->isDelayedProcessingScheduled() && !crashManager->isSendingInProgress());
            },
            kCrashUploadWait);
}
