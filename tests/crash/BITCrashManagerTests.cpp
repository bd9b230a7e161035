// The crash manager end to end: a forked child crashes with the reporter
// enabled, and the parent starts the SDK with the crash manager against the
// same app home and a loopback stand-in of the service. The upload must carry
// the text report in its XML; the files go only after a 2xx answer with a
// body (or a 400), and are sent again at the next start otherwise. Then the
// pieces: the scan, a log cut short at start, a pass with nothing to send.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <filesystem>
#include <functional>
#include <map>

#include "RZCrashReporter/RZCrashLogTestSupport.h"
#include "RZCrashReporter/RZCrashReportFixtures.h"
#include "crash/CrashUploadXml.h"
#include "crash/BITCrashAttachment.h"
#include "crash/BITCrashManager.h"
#include "crash/BITCrashReportTextFormatter.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "sdk/BITKeychainUtils.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"

namespace {

const std::string kBeta = "0123456789abcdef0123456789abcdef";
const std::string kLive = "fedcba9876543210fedcba9876543210";

volatile uintptr_t gNearNull = 0x10;

extern "C" __attribute__((noinline)) void crashmgrFaultHere() {
    *reinterpret_cast<volatile int*>(gNearNull) = 1;
    asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) void crashmgrCallFault() {
    crashmgrFaultHere();
    asm volatile("" ::: "memory");
}

// A crash of another kind than the child's: its report tells itself apart.
extern "C" __attribute__((noinline)) void crashmgrTrap() { __builtin_trap(); }

// How a run is made to end in the middle of something.
enum class Ending { None, Crash, Kill };

// A crash the reporter logs (SIGILL), or a kill that leaves nothing behind.
void endNow(Ending ending) {
    if (ending == Ending::Crash) crashmgrTrap();
    if (ending == Ending::Kill) raise(SIGKILL);
}

class RecordingDelegate : public BITRazereManagerDelegate {
public:
    bool respondsToSelector(std::string_view s) const override {
        return s == BITCrashManagerDelegate::kUserNameSelector || s == kApplicationLogSelector || s == kDidFailSelector ||
               s == kDidFinishSelector || s == kWillCancelSelector || (killAtAttachment && s == kAttachmentSelector) ||
               (endAtWillSend != Ending::None && s == kWillSendSelector);
    }
    // Told once the upload has started: the moment to end, when asked to.
    void crashManagerWillSendCrashReport(BITCrashManager&) override { endNow(endAtWillSend); }
    // Asked after the report file is written and before the log is purged:
    // the moment to kill the process, when asked to.
    std::shared_ptr<BITCrashAttachment> attachmentForCrashManager(BITCrashManager&) override {
        if (killAtAttachment) raise(SIGKILL);
        return nullptr;
    }
    std::optional<std::string> userNameForCrashManager(BITCrashManager&) override { return "Ann <&> Co"; }
    std::optional<std::string> applicationLogForCrashManager(BITCrashManager&) override {
        return "last words ]]> after";
    }
    void crashManagerDidFailWithError(BITCrashManager&, const platform::Error& error) override {
        errors.push_back(error);
    }
    void crashManagerDidFinishSendingCrashReport(BITCrashManager&) override { finished++; }
    void crashManagerWillCancelSendingCrashReport(BITCrashManager&) override { cancelled++; }

    std::vector<platform::Error> errors;
    int finished = 0;
    int cancelled = 0;
    bool killAtAttachment = false;
    Ending endAtWillSend = Ending::None;
};

std::vector<std::string> reportFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 6 || name.compare(name.size() - 6, 6, ".plist") != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BITCrashManagerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        RZCRASH_SKIP_IN_SANITIZED_BUILDS();
        VirtualClockTest::SetUp();
        std::optional<platform::Error> error;
        BITKeychainUtils::purgeItemsForServiceName(bit_keychainServiceName(), &error);
        std::error_code ec;
        std::filesystem::remove_all(bit_sdkSettingsFolder(), ec);
        std::filesystem::create_directories(bit_sdkSettingsFolder(), ec);
        platform::UserDefaults::standard().removeObjectForKey(kBITCrashManagerStatus);
        reporter_ = std::make_shared<BITRZCrashReporter>(std::make_shared<BITRZCrashReporterConfig>());
        reporter_->purgePendingCrashReport();
        BITCrashManager::installComponentFactory();
        platform::ui::Application::sharedApplication().becomeActive();
    }
    void TearDown() override {
        if (manager_) manager_.reset();
        BITRazereManager::resetSharedRazereManagerForTesting();
        BITRazereManager::setComponentFactories(BITRazereManager::defaultComponentFactories());
        VirtualClockTest::TearDown();
    }

    // A child process crashes; its log waits for the next start.
    void crashAChild() {
        int status = rzcrashtest::runInChild([] {
            BITRZCrashReporter child(std::make_shared<BITRZCrashReporterConfig>());
            // When this process enabled a reporter already, the child inherits it.
            child.enableCrashReporter();
            crashmgrCallFault();
            _exit(91);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << rzcrashtest::describeStatus(status);
        ASSERT_TRUE(reporter_->hasPendingCrashReport());
    }

    // The app's start: a fresh SDK manager configured and started as the app does.
    std::shared_ptr<BITCrashManager> startApp(const std::string& serverURL, double timeout = 15.0,
                                              BITCrashManagerStatus status = BITCrashManagerStatusSendAutomatically) {
        manager_.reset();
        BITRazereManager::resetSharedRazereManagerForTesting();
        BITCrashManager::resetSetupOnceForTesting();
        auto sdk = BITRazereManager::sharedRazereManager();
        sdk->configureWithBetaIdentifier(kBeta, kLive, delegate_);
        sdk->setServerURL(serverURL);
        manager_ = std::dynamic_pointer_cast<BITCrashManager>(sdk->crashManager());
        EXPECT_NE(manager_, nullptr);
        if (!manager_) return nullptr;
        manager_->setCrashManagerStatus(status);
        manager_->setRequestTimeoutInterval(timeout);
        sdk->setDisableUpdateManager(true);
        sdk->setDisableFeedbackManager(true);
        sdk->startManager();
        return manager_;
    }

    // The delayed step, then the whole pass.
    bool runPass() {
        advance(0.5);
        return loop().runUntil([&] { return !manager_->isSendingInProgress(); }, 40);
    }

    std::string crashesPath() const {
        return "/api/2/apps/" + (sdkIsStore() ? kLive : kBeta) + "/crashes";
    }
    // The service accepts every crash upload.
    void acceptCrashUploads(testsupport::ServiceServer& server) const {
        server.on("POST", crashesPath(), [](const testsupport::RecordedRequest&) {
            return testsupport::Reply(200, "<plist version=\"1.0\"><dict/></plist>", "text/xml");
        });
    }
    static bool sdkIsStore() { return BITRazereManager::sharedRazereManager()->isAppStoreEnvironment(); }

    std::shared_ptr<BITRZCrashReporter> reporter_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<BITCrashManager> manager_;
};

const testsupport::RecordedRequest* lastCrashUpload(const std::vector<testsupport::RecordedRequest>& requests) {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->path.find("/crashes") != std::string::npos) return &*it;
    return nullptr;
}

TEST_F(BITCrashManagerTest, ACrashOfThePreviousRunIsUploadedAtTheNextStart) {
    crashAChild();
    testsupport::ServiceServer server;
    server.on("POST", crashesPath(), [](const testsupport::RecordedRequest&) {
        return testsupport::Reply(201, "<plist version=\"1.0\"><dict/></plist>", "text/xml");
    });
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->didCrashInLastSession());
    EXPECT_GE(manager->timeintervalCrashInLastSessionOccured(), 0.0) << "the child ran a moment before it crashed";
    EXPECT_LT(manager->timeintervalCrashInLastSessionOccured(), 60.0);
    EXPECT_FALSE(reporter_->hasPendingCrashReport()) << "the log was taken over";
    ASSERT_EQ(reportFiles(manager->crashesDir()).size(), 2u) << "report file and meta file: " << testing::PrintToString(reportFiles(manager->crashesDir()));
    ASSERT_TRUE(runPass());

    const auto requests = server.requests();
    const auto* upload = lastCrashUpload(requests);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->method, "POST");
    EXPECT_EQ(upload->header("User-Agent").value_or(""), "RazereSDK/iOS");
    const auto* part = upload->part("xml");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->filename, "crash.xml");
    EXPECT_EQ(part->contentType, "text/xml");
    const std::string& xml = part->content;
    EXPECT_EQ(xml.rfind("<crashes><crash><applicationname>", 0), 0u);
    EXPECT_NE(xml.find("Exception Type:  SIGSEGV\n"), std::string::npos);
    EXPECT_NE(xml.find("Binary Images:\n"), std::string::npos);
    EXPECT_NE(xml.find("<username>Ann &lt;&amp;&gt; Co</username>"), std::string::npos);
    EXPECT_NE(xml.find("<description><![CDATA[last words ]]]]><![CDATA[> after]]></description>"), std::string::npos);
    // The crashed thread's frames lie in this test executable.
    size_t crashed = xml.find(" Crashed:\n");
    ASSERT_NE(crashed, std::string::npos);
    size_t end = xml.find("\n\n", crashed);
    const std::string frames = xml.substr(crashed, end - crashed);
    EXPECT_NE(frames.find("\n0   "), std::string::npos);
    EXPECT_NE(frames.find("\n1   "), std::string::npos);
    EXPECT_NE(frames.find("crash_tests"), std::string::npos) << frames;

    EXPECT_EQ(delegate_->finished, 1);
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty()) << "removed after the service accepted it";
    EXPECT_TRUE(manager->approvedCrashReports().empty());
}

// A log whose strings hold what the crashed process had: bytes that are not
// UTF-8 in paths and names, a control character, a symbol without a name, a
// date beyond any calendar's use. The report goes out as a document that an
// XML parser reads, and the log in it is the text report, with U+FFFD for
// what neither UTF-8 nor XML can carry.
TEST_F(BITCrashManagerTest, AReportWithOddStringsGoesOutAsXmlThatParses) {
    const std::string kFFFD = "\xEF\xBF\xBD";
    rzcrashtest::FixedLog log;
    log.process.process_path = const_cast<char*>("/opt/exp\xE9" "ditions/bin/expeditions");
    log.images[0].name = log.process.process_path;
    log.images[1].name = const_cast<char*>("/lib/libc\x01\xC0.so.6");
    log.registers[0].name = const_cast<char*>("r\x80x");
    log.abortSymbol.name = nullptr;
    log.system.timestamp = INT64_MAX;
    log.application.version = const_cast<char*>("42\xFF");

    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "1000"), log.bytes());
    ASSERT_TRUE(runPass());
    const auto requests = server.requests();
    const auto* upload = lastCrashUpload(requests);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(upload->part("xml"), nullptr);

    const crashtest::ParsedXml xml = crashtest::parseXml(upload->part("xml")->content);
    ASSERT_TRUE(xml.wellFormed) << xml.error;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr) << "a symbol without a name does not reject the log";
    std::string expected = BITCrashReportTextFormatter::stringValueForCrashReport(*report, bit_anonymousInstallationID());
    for (size_t at; (at = expected.find('\x01')) != std::string::npos;) expected.replace(at, 1, kFFFD);
    EXPECT_EQ(xml.text.at("log"), expected);
    EXPECT_NE(expected.find("Path:            /opt/exp" + kFFFD + "ditions/bin/expeditions\n"), std::string::npos);
    EXPECT_NE(expected.find("Date/Time:       292277026596-12-04T15:30:07Z\n"), std::string::npos);
    EXPECT_NE(expected.find(" r" + kFFFD + "x: 0x"), std::string::npos);
    EXPECT_EQ(xml.text.at("version"), "42" + kFFFD);
    EXPECT_EQ(delegate_->finished, 1);
}

// Fills the disk under the folder, in this process only: a small file system
// mounted there in a mount namespace of the process's own (a forked child's),
// full but for two pages (the take-over's marker and settings fit, a report
// does not). Where no file system can be mounted, the process's files may
// not grow beyond 2 KiB instead, which fails the same writes.
void fillTheDiskUnder(const std::string& folder) {
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0) {
        const std::string filler = platform::appendPathComponent(folder, "filler");
        FILE* file = std::fopen(filler.c_str(), "wb");
        if (file == nullptr) _exit(70);
        std::setvbuf(file, nullptr, _IONBF, 0);
        const std::string page(4096, 'x');
        size_t written = 0;
        while (std::fwrite(page.data(), 1, page.size(), file) == page.size()) written += page.size();
        std::fclose(file);
        if (truncate(filler.c_str(), off_t(written - 2 * page.size())) != 0) _exit(71);
        return;
    }
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {2048, 2048};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(72);
}

// On a full disk the report of a crash cannot be written: the log stays
// where the reporter left it, and a later start with room takes it over
// and sends it.
TEST_F(BITCrashManagerTest, TheReportOfACrashSurvivesAFullDisk) {
    crashAChild();
    const platform::Bytes log = *reporter_->loadPendingCrashReportData();
    // The log lists the process's libraries; more than a page of it cannot be
    // written where only the marker's and the settings' pages are left.
    ASSERT_GT(log.size(), 4096u) << "a log larger than a page";
    int status = rzcrashtest::runInChild([&] {
        fillTheDiskUnder(bit_sdkSettingsFolder());
        startApp("http://127.0.0.1:9/");
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rzcrashtest::describeStatus(status);
    EXPECT_EQ(reporter_->loadPendingCrashReportData(), log) << "the log waits, whole";
    EXPECT_TRUE(reportFiles(bit_sdkSettingsFolder()).empty()) << "no report, no marker";

    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->didCrashInLastSession());
    EXPECT_FALSE(reporter_->hasPendingCrashReport());
    ASSERT_TRUE(runPass());
    const auto requests = server.requests();
    const auto* upload = lastCrashUpload(requests);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(upload->part("xml"), nullptr);
    EXPECT_NE(upload->part("xml")->content.find("Exception Type:  SIGSEGV"), std::string::npos);
    EXPECT_EQ(delegate_->finished, 1);
}

// A log whose reading crashes the app crashes one start, not every start:
// the next start finds the take-over's marker and sets the log aside unread.
TEST_F(BITCrashManagerTest, ALogWhoseReadingCrashesTheAppCrashesOneStartOnly) {
    ASSERT_TRUE(reporter_->populateCrashReportDirectory());
    const platform::Bytes log = rzcrashtest::FixedLog().bytes();
    ASSERT_TRUE(platform::writeFileAtomically(reporter_->crashReportPath(), log));
    // At the take-over the reporter is not enabled yet: the crash ends the start at once.
    BITCrashManager::setReportDecoderForTesting([](const platform::Bytes&, platform::Error*) {
        signal(SIGSEGV, SIG_DFL);
        *reinterpret_cast<volatile int*>(gNearNull) = 1;
        return std::shared_ptr<const BITRZCrashReport>();
    });
    auto start = [&] {
        return rzcrashtest::runInChild([&] {
            startApp("http://127.0.0.1:9/");
            _exit(0);
        });
    };
    int first = start();
    int second = start();
    BITCrashManager::setReportDecoderForTesting(nullptr);
    EXPECT_TRUE(WIFSIGNALED(first) && WTERMSIG(first) == SIGSEGV) << rzcrashtest::describeStatus(first);
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0)
        << "the second start did not read the log: " << rzcrashtest::describeStatus(second);

    platform::LogCapture capture;
    auto manager = startApp("http://127.0.0.1:9/");
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(reporter_->hasPendingCrashReport());
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty()) << "nothing to send, no marker left";
    const auto aside = reportFiles(manager->setAsideFolder());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(platform::readFile(platform::appendPathComponent(manager->setAsideFolder(), aside[0])), log);
}

// Killed after the report is written and before the log is purged, the take
// -over is not repeated at the next start: the log is purged, and the crash
// is sent once.
TEST_F(BITCrashManagerTest, AKillBetweenTheReportAndThePurgeSendsTheCrashOnce) {
    crashAChild();
    delegate_->killAtAttachment = true;
    int status = rzcrashtest::runInChild([&] {
        startApp("http://127.0.0.1:9/");
        _exit(0);
    });
    delegate_->killAtAttachment = false;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << rzcrashtest::describeStatus(status);
    ASSERT_TRUE(reporter_->hasPendingCrashReport()) << "killed before the purge";
    ASSERT_EQ(reportFiles(bit_sdkSettingsFolder()).size(), 2u) << "the report and the marker";

    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(reporter_->hasPendingCrashReport());
    ASSERT_TRUE(runPass());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(requests[0].part("xml"), nullptr);
    const std::string& xml = requests[0].part("xml")->content;
    EXPECT_EQ(xml.find("<crash>"), xml.rfind("<crash>")) << "one report of the crash";
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
}

struct Outcome {
    const char* name;
    int status;       // 0: the request stalls until it times out
    const char* body;
    long errorCode;   // 0: a failure of the connection
    bool kept;
};

const Outcome kOutcomes[] = {
    {"500 with a body", 500, "trouble", 3, true},
    {"2xx with an empty body", 200, "", 2, true},
    {"no answer before the time-out", 0, "", 0, true},
    {"400: the service rejects this version", 400, "no", 1, false},
};

TEST_F(BITCrashManagerTest, FilesStayAfterAFailedUploadAndGoOutAtTheNextStart) {
    for (const Outcome& o : kOutcomes) {
        SCOPED_TRACE(o.name);
        delegate_->errors.clear();
        crashAChild();
        testsupport::ServiceServer server;
        server.on("POST", crashesPath(),
                  [&](const testsupport::RecordedRequest&) { return testsupport::Reply(o.status, o.body); });
        if (o.status == 0) server.stallOn("POST", crashesPath());
        auto manager = startApp(server.baseURL(), o.status == 0 ? 1.0 : 15.0);
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(runPass());
        if (o.status == 0) server.releaseStalls();
        ASSERT_EQ(delegate_->errors.size(), 1u);
        if (o.errorCode != 0) {
            EXPECT_EQ(delegate_->errors[0].domain, kBITCrashErrorDomain);
            EXPECT_EQ(delegate_->errors[0].code, o.errorCode);
        }
        if (o.status == 500) {
            EXPECT_EQ(delegate_->errors[0].localizedDescription(), "Sending failed with status code: 500");
        }
        const auto files = reportFiles(manager->crashesDir());
        EXPECT_EQ(files.size(), o.kept ? 2u : 0u);
        if (!o.kept) continue;

        // The next start sends the kept report without a new crash.
        testsupport::ServiceServer next;
        acceptCrashUploads(next);
        manager = startApp(next.baseURL());
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(manager->didCrashInLastSession());
        ASSERT_TRUE(runPass());
        const auto requests = next.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto* upload = &requests[0];
        ASSERT_NE(upload->part("xml"), nullptr) << upload->path << " " << upload->body.size();
        EXPECT_NE(upload->part("xml")->content.find("Exception Type:  SIGSEGV"), std::string::npos);
        EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
    }
}

// A log that does not decode is never sent: it leaves the reporter's folder
// for the set-aside folder beside it, as it was, and says so. (The fixed log
// holds its signal near its end: none of these cuts leaves a whole part
// that tells of the crash.)
TEST_F(BITCrashManagerTest, ALogCutShortAtStartIsSetAsideWithoutACrash) {
    const platform::Bytes whole = rzcrashtest::FixedLog().bytes();
    ASSERT_TRUE(reporter_->populateCrashReportDirectory());
    for (size_t length : {size_t(0), size_t(5), size_t(8), whole.size() / 2}) {
        SCOPED_TRACE(length);
        const platform::Bytes cut(whole.begin(), whole.begin() + long(length));
        ASSERT_TRUE(platform::writeFileAtomically(reporter_->crashReportPath(), cut));
        delegate_->cancelled = 0;
        platform::LogCapture log;
        auto manager = startApp("http://127.0.0.1:9/");
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(reporter_->hasPendingCrashReport()) << "gone from the reporter's folder";
        EXPECT_TRUE(reportFiles(manager->crashesDir()).empty()) << "nothing written for it";
        EXPECT_TRUE(log.contains("the crash log of the previous run does not decode"));
        EXPECT_TRUE(log.contains("it is set aside in " + manager->setAsideFolder()));
        const auto aside = reportFiles(manager->setAsideFolder());
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(platform::readFile(platform::appendPathComponent(manager->setAsideFolder(), aside.back())), cut);
        EXPECT_EQ(manager->timeintervalCrashInLastSessionOccured(), -1.0);
        ASSERT_TRUE(runPass());
        EXPECT_FALSE(manager->didCrashInLastSession());
        EXPECT_EQ(delegate_->cancelled, 1);
        std::error_code ec;
        std::filesystem::remove_all(manager->setAsideFolder(), ec);
    }
}

// A log cut short (the writer met a fault it could not get past, or the
// process was killed while it wrote) is taken over as far as it is whole: the
// reporter writes first what the crash was, so even a short part tells of it.
// A log left in the reserve of a process that died writing it waits like any
// other.
TEST_F(BITCrashManagerTest, ALogCutShortIsTakenOverAsFarAsItIsWhole) {
    crashAChild();
    const platform::Bytes log = *reporter_->loadPendingCrashReportData();
    reporter_->purgePendingCrashReport();
    const std::vector<size_t> ends = BITRZCrashReport::wholeFieldEnds(log);
    ASSERT_GT(ends.size(), 8u);
    ASSERT_EQ(ends.back(), log.size()) << "the whole log is whole fields";
    // The header, the report's identity, the system, the application, the
    // signal, the crashed thread, the image it crashed in: what the first
    // fault was.
    struct Cut {
        const char* name;
        size_t length;
        bool inTheReserve;
        bool sent;
    };
    const Cut cuts[] = {
        {"in its last field", log.size() - 3, false, true},
        {"just past what the first fault was", ends[6] + 2, false, true},
        {"inside the crashed thread", (ends[4] + ends[5]) / 2, false, false},
        {"in its last field, left in a reserve", log.size() - 3, true, true},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        platform::Bytes bytes(log.begin(), log.begin() + long(cut.length));
        // A reserve holds the room of a whole log: zeros follow what was written.
        const std::string path = cut.inTheReserve
                                     ? reporter_->crashReportPath() + RZCrashReporterPartialReportSuffix + "-4"
                                     : reporter_->crashReportPath();
        if (cut.inTheReserve) bytes.resize(RZCRASH_LOG_FILE_LIMIT, 0);
        ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
        testsupport::ServiceServer server;
        acceptCrashUploads(server);
        platform::LogCapture capture;
        auto manager = startApp(server.baseURL());
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(reporter_->hasPendingCrashReport());
        EXPECT_FALSE(platform::fileExists(path));
        ASSERT_TRUE(runPass());
        const auto requests = server.requests();
        const auto* upload = lastCrashUpload(requests);
        if (!cut.sent) {
            EXPECT_TRUE(capture.contains("the crash log of the previous run does not decode"));
            EXPECT_EQ(upload, nullptr) << "a crashed thread cut in two is no report";
            continue;
        }
        EXPECT_TRUE(capture.contains("the crash log of the previous run was cut short"));
        ASSERT_NE(upload, nullptr) << "the crash was sent";
        ASSERT_NE(upload->part("xml"), nullptr);
        const std::string& xml = upload->part("xml")->content;
        EXPECT_NE(xml.find("Exception Type:  SIGSEGV"), std::string::npos);
        EXPECT_NE(xml.find(" Crashed:\n"), std::string::npos) << "the crashed thread";
    }
}

// Two crashes before a start: the second one's log never takes the first's
// name, and the start sends both.
TEST_F(BITCrashManagerTest, EveryLogThatWaitsIsSent) {
    crashAChild();
    crashAChild();
    ASSERT_EQ(reporter_->pendingCrashReportPaths().size(), 2u);
    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(reporter_->hasPendingCrashReport());
    ASSERT_TRUE(runPass());
    const auto requests = server.requests();
    const auto* upload = lastCrashUpload(requests);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(upload->part("xml"), nullptr);
    const crashtest::ParsedXml xml = crashtest::parseXml(upload->part("xml")->content);
    ASSERT_TRUE(xml.wellFormed) << xml.error;
    const std::string& content = upload->part("xml")->content;
    size_t crashes = 0;
    for (size_t at = content.find("<crash>"); at != std::string::npos; at = content.find("<crash>", at + 1)) crashes++;
    EXPECT_EQ(crashes, 2u);
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
}

// The set-aside reports of a folder by kind: waiting for a second try, or
// kept for a look only.
size_t setAsideReports(const std::string& folder, const std::string& suffix) {
    size_t count = 0;
    for (const std::string& name : reportFiles(folder))
        count += name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return count;
}

// How many crash uploads the server saw, and whether the last one holds one
// report of the given exception type.
size_t crashUploads(const std::vector<testsupport::RecordedRequest>& requests) {
    size_t uploads = 0;
    for (const auto& request : requests) uploads += request.path.find("/crashes") != std::string::npos;
    return uploads;
}
bool lastUploadIsOneReportOf(const std::vector<testsupport::RecordedRequest>& requests, const std::string& type) {
    const auto* upload = lastCrashUpload(requests);
    if (upload == nullptr || upload->part("xml") == nullptr) return false;
    const std::string& xml = upload->part("xml")->content;
    return xml.find("<crash>") != std::string::npos && xml.find("<crash>") == xml.rfind("<crash>") &&
           xml.find("Exception Type:  " + type) != std::string::npos;
}

// A report whose formatting or sending crashes the app crashes one start, not
// every start: the sending pass runs under the marker, and the next start
// sets the reports of a pass that crashed aside, unsent, and sends the crash
// of the pass instead. A later start tries the set-aside report once more,
// alone and last; only when that try takes the app down too is it never sent
// again. A pass cut off without a crash (a kill, a power cut) loses nothing:
// its reports are sent at the next start.
TEST_F(BITCrashManagerTest, APassThatCrashesSetsItsReportsAsideAndOneKilledSendsThemAgain) {
    static int decodes = 0;
    static Ending endWhileFormatting = Ending::None;
    struct Stage {
        const char* name;
        Ending whileFormatting;
        Ending whileSending;
        // How the set-aside report's second try ends, at the start after.
        Ending secondTry;
    };
    const Stage stages[] = {
        {"a crash while a report is formatted", Ending::Crash, Ending::None, Ending::None},
        {"a crash while a report is sent; its second try crashes too", Ending::None, Ending::Crash, Ending::Crash},
        {"killed while a report is sent", Ending::None, Ending::Kill, Ending::None},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const bool crashes = stage.whileFormatting == Ending::Crash || stage.whileSending == Ending::Crash;
        std::error_code ec;
        std::filesystem::remove_all(platform::appendPathComponent(reporter_->crashReportDirectory(), "set_aside"), ec);
        crashAChild();
        // The take-over decodes the log first; the sending pass decodes it again to format it.
        decodes = 0;
        endWhileFormatting = stage.whileFormatting;
        BITCrashManager::setReportDecoderForTesting([](const platform::Bytes& data, platform::Error* error) {
            if (++decodes == 2) endNow(endWhileFormatting);
            return BITRZCrashReport::reportWithData(data, error);
        });
        delegate_->endAtWillSend = stage.whileSending;
        testsupport::ServiceServer server;
        acceptCrashUploads(server);
        const int ended = rzcrashtest::runInChild([&] {
            startApp(server.baseURL());
            runPass();
            _exit(0);
        });
        BITCrashManager::setReportDecoderForTesting(nullptr);
        delegate_->endAtWillSend = Ending::None;
        const int endedBy = crashes ? SIGILL : SIGKILL;
        ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == endedBy) << rzcrashtest::describeStatus(ended);
        ASSERT_EQ(reporter_->hasPendingCrashReport(), crashes) << "only the crash of the pass left a log";
        const size_t before = lastCrashUpload(server.requests()) != nullptr ? 1 : 0;

        platform::LogCapture capture;
        auto manager = startApp(server.baseURL());
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(capture.contains("they are set aside unsent in " + manager->setAsideFolder()), crashes);
        EXPECT_EQ(capture.contains("without a crash; they are sent again"), !crashes);
        ASSERT_TRUE(runPass());
        EXPECT_TRUE(reportFiles(manager->crashesDir()).empty()) << "no report left to send, no marker";
        const auto requests = server.requests();
        size_t uploads = 0;
        for (const auto& request : requests) uploads += request.path.find("/crashes") != std::string::npos;
        ASSERT_EQ(uploads, before + 1);
        const auto* upload = lastCrashUpload(requests);
        ASSERT_NE(upload->part("xml"), nullptr);
        const std::string& xml = upload->part("xml")->content;
        EXPECT_EQ(xml.find("<crash>"), xml.rfind("<crash>")) << "one report";
        // The child's crash was a SIGSEGV; the pass's own crash a SIGILL.
        EXPECT_NE(xml.find(crashes ? "Exception Type:  SIGILL" : "Exception Type:  SIGSEGV"), std::string::npos)
            << (crashes ? "the crash of the pass is sent, its report is not tried again" : "the report is sent again");
        EXPECT_EQ(setAsideReports(manager->setAsideFolder(), ".retry"), crashes ? 1u : 0u)
            << "set aside for a second try";
        if (!crashes) continue;

        // A later start: nothing else waits, and the set-aside report goes alone.
        manager.reset();
        delegate_->endAtWillSend = stage.secondTry;
        if (stage.secondTry == Ending::None) {
            manager = startApp(server.baseURL());
            ASSERT_TRUE(runPass());
            EXPECT_EQ(crashUploads(server.requests()), before + 2);
            EXPECT_TRUE(lastUploadIsOneReportOf(server.requests(), "SIGSEGV"))
                << "the set-aside report is sent at a later start, alone";
            EXPECT_EQ(reportFiles(manager->setAsideFolder()).size(), 0u) << "nothing left aside";
            EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
            continue;
        }
        const int endedAgain = rzcrashtest::runInChild([&] {
            startApp(server.baseURL());
            runPass();
            _exit(0);
        });
        delegate_->endAtWillSend = Ending::None;
        ASSERT_TRUE(WIFSIGNALED(endedAgain) && WTERMSIG(endedAgain) == SIGILL)
            << "the second try took the app down: " << rzcrashtest::describeStatus(endedAgain);
        const size_t tries = crashUploads(server.requests());

        // The start after: the report is never sent again, the crash of its try is.
        platform::LogCapture again;
        manager = startApp(server.baseURL());
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(again.contains("ended the previous run a second time; it is never sent"));
        ASSERT_TRUE(runPass());
        EXPECT_EQ(crashUploads(server.requests()), tries + 1);
        EXPECT_TRUE(lastUploadIsOneReportOf(server.requests(), "SIGILL")) << "the crash of the second try";
        EXPECT_EQ(setAsideReports(manager->setAsideFolder(), ".retry"), 0u) << "no third try";
        EXPECT_EQ(setAsideReports(manager->setAsideFolder(), ".rzcrash"), 1u) << "kept for a look";
        advance(1.0);
        loop().runUntil([&] { return !manager->isSendingInProgress(); }, 5);
        EXPECT_EQ(crashUploads(server.requests()), tries + 1) << "nothing more is sent";
    }
}

// The reports go to the service or nowhere: a redirect (to the same
// service, another host, or from https to plain http) is not followed, fails
// as a status with a body, and the reports stay for the next attempt.
TEST_F(BITCrashManagerTest, ARedirectKeepsTheReportsAndSendsThemNowhere) {
    testsupport::ServiceServer elsewhere, tls(testsupport::ServiceServer::Transport::SelfSignedTLS);
    platform::net::URLConnection::setTrustedCertificateFile(tls.certificateFile());
    testsupport::ServiceServer server;
    struct Case {
        const char* name;
        testsupport::ServiceServer* service;
        std::string target;
    };
    const Case cases[] = {
        {"same host", &server, server.urlFor("moved")},
        {"another host", &server, elsewhere.urlFor(crashesPath())},
        {"https to http", &tls, elsewhere.urlFor(crashesPath())},
    };
    for (const Case& c : cases) {
        for (int status : {301, 302, 307, 308}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(status));
            delegate_->errors.clear();
            c.service->on("POST", crashesPath(), [&](const testsupport::RecordedRequest&) {
                return testsupport::Reply(status, "moved", "text/plain", {{"Location", c.target}});
            });
            auto manager = startApp(c.service->baseURL());
            ASSERT_NE(manager, nullptr);
            platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "1000"),
                                          rzcrashtest::FixedLog().bytes());
            manager->triggerDelayedProcessing();
            ASSERT_TRUE(runPass());
            ASSERT_EQ(delegate_->errors.size(), 1u);
            EXPECT_EQ(delegate_->errors[0].code, 3);
            EXPECT_EQ(delegate_->finished, 0);
            EXPECT_EQ(reportFiles(manager->crashesDir()).size(), 1u) << "kept for the next attempt";
            std::error_code ec;
            std::filesystem::remove(platform::appendPathComponent(manager->crashesDir(), "1000"), ec);
        }
    }
    platform::net::URLConnection::setTrustedCertificateFile("");
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing reached the place a redirect pointed to";
}

TEST_F(BITCrashManagerTest, TheScanTakesRegularReportFilesOnceEach) {
    auto manager = startApp("http://127.0.0.1:9/");
    ASSERT_NE(manager, nullptr);
    const std::string dir = manager->crashesDir();
    auto write = [&](const std::string& name, const std::string& text) {
        platform::writeFileAtomically(platform::appendPathComponent(dir, name), std::string_view(text));
    };
    write("123", "");
    write("456", "0123456789");
    write("456.meta", "x");
    write("456.data", "x");
    write("BITCrashManager.analyzer", "x");
    std::filesystem::create_directory(platform::appendPathComponent(dir, "folder"));
    std::filesystem::create_symlink(platform::appendPathComponent(dir, "456"), platform::appendPathComponent(dir, "link"));
    ASSERT_TRUE(manager->hasPendingCrashReport());
    ASSERT_TRUE(manager->hasPendingCrashReport());
    ASSERT_EQ(manager->crashFiles().size(), 1u);
    EXPECT_EQ(manager->crashFiles()[0], platform::appendPathComponent(dir, "456"));
    EXPECT_TRUE(manager->hasNonApprovedCrashReports());
}

TEST_F(BITCrashManagerTest, APassWithNothingToSendEndsTheSendingFlag) {
    testsupport::ServiceServer server;
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "999"),
                                  std::string_view("not a crash log"));
    ASSERT_TRUE(runPass());
    EXPECT_FALSE(manager->isSendingInProgress());
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty()) << "the undecodable file is deleted";
    EXPECT_EQ(lastCrashUpload(server.requests()), nullptr);

    // A later activation finds the next report and sends it.
    acceptCrashUploads(server);
    platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "1000"),
                                  rzcrashtest::FixedLog().bytes());
    manager->triggerDelayedProcessing();
    ASSERT_TRUE(runPass());
    EXPECT_NE(lastCrashUpload(server.requests()), nullptr);
}

// The delayed step runs only while the app is active, and the next
// activation schedules it again; with the status "disabled" nothing starts.
TEST_F(BITCrashManagerTest, TheDelayedStepWaitsForAnActiveAppAndADisabledManagerStaysIdle) {
    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto& application = platform::ui::Application::sharedApplication();
    {
        auto manager = startApp(server.baseURL(), 15.0, BITCrashManagerStatusDisabled);
        ASSERT_NE(manager, nullptr);
        platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "1000"),
                                      rzcrashtest::FixedLog().bytes());
        application.resignActive();
        application.becomeActive();
        advance(1.0);
        loop().drain();
        EXPECT_FALSE(manager->isSendingInProgress());
        EXPECT_EQ(lastCrashUpload(server.requests()), nullptr);
        EXPECT_EQ(reportFiles(manager->crashesDir()).size(), 1u);
    }

    application.resignActive();
    application.enterBackground();
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    advance(1.0);
    loop().drain();
    EXPECT_FALSE(manager->isSendingInProgress()) << "not while in the background";
    EXPECT_EQ(lastCrashUpload(server.requests()), nullptr);

    application.becomeActive();
    ASSERT_TRUE(runPass());
    EXPECT_NE(lastCrashUpload(server.requests()), nullptr);
    EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
}

// A pass over two reports of which the first cannot be read: that one goes
// with its side files, the document holds the second alone, and the second's
// attachment keeps its place in the pending list in its part's name.
TEST_F(BITCrashManagerTest, AnUnreadableReportIsDroppedAndTheNextKeepsItsAttachmentsIndex) {
    testsupport::ServiceServer server;
    acceptCrashUploads(server);
    auto manager = startApp(server.baseURL());
    ASSERT_NE(manager, nullptr);
    const std::string unreadable = platform::appendPathComponent(manager->crashesDir(), "1000");
    platform::writeFileAtomically(unreadable, std::string_view("not a crash log"));
    platform::writeFileAtomically(unreadable + ".meta", std::string_view("x"));
    manager->persistAttachment(BITCrashAttachment("first.txt", platform::Bytes{'1'}, "text/plain"), unreadable);
    ASSERT_TRUE(manager->hasPendingCrashReport());
    ASSERT_EQ(manager->crashFiles().size(), 1u) << "the unreadable report comes first";

    const std::string readable = platform::appendPathComponent(manager->crashesDir(), "1001");
    platform::writeFileAtomically(readable, rzcrashtest::FixedLog().bytes());
    platform::writeFileAtomically(readable + ".meta", platform::writePropertyListBinary(platform::Value(
                                                          platform::Dictionary{{kBITCrashMetaApplicationLog, "the log"}})));
    manager->persistAttachment(BITCrashAttachment("notes.txt", platform::Bytes{'h', 'i'}, "text/plain"), readable);
    ASSERT_TRUE(runPass());

    const auto requests = server.requests();
    const auto* upload = lastCrashUpload(requests);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(upload->part("xml"), nullptr);
    const std::string& xml = upload->part("xml")->content;
    EXPECT_EQ(xml.find("<crash>"), xml.rfind("<crash>")) << "one element";
    EXPECT_NE(xml.find("<description><![CDATA[the log]]></description>"), std::string::npos);
    EXPECT_EQ(upload->part("attachment0"), nullptr);
    const auto* attachment = upload->part("attachment1");
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->filename, "notes.txt");
    EXPECT_EQ(attachment->contentType, "text/plain");
    // The closing boundary starts with a line end of its own, after the part's.
    EXPECT_EQ(attachment->content, "hi\r\n");
    for (const std::string& path :
         {unreadable, unreadable + ".meta", unreadable + ".data", readable, readable + ".meta", readable + ".data"})
        EXPECT_FALSE(platform::fileExists(path)) << path;
    EXPECT_EQ(delegate_->finished, 1);
}

// With the status "ask", a found report waits for the user's answer to the
// alert: don't send removes it unsent, send uploads it once, always send
// uploads it and keeps sending without asking from then on.
TEST_F(BITCrashManagerTest, TheApprovalAlertsButtons) {
    struct Case {
        const char* name;
        long button;
        bool uploaded;
        uint64_t statusAfter;
        int cancelled;
    };
    const Case cases[] = {
        {"don't send", 0, false, BITCrashManagerStatusAsk, 1},
        {"send", 1, true, BITCrashManagerStatusAsk, 0},
        {"always send", 2, true, BITCrashManagerStatusSendAutomatically, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().removeObjectForKey(kBITCrashManagerStatus);
        delegate_->cancelled = 0;
        testsupport::ServiceServer server;
        acceptCrashUploads(server);
        auto manager = startApp(server.baseURL(), 15.0, BITCrashManagerStatusAsk);
        ASSERT_NE(manager, nullptr);
        platform::writeFileAtomically(platform::appendPathComponent(manager->crashesDir(), "1000"),
                                      rzcrashtest::FixedLog().bytes());
        manager->triggerDelayedProcessing();
        advance(0.5);
        auto alert = platform::ui::AlertView::topAlertView();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), bit_localizedString("CrashDontSendReport"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), bit_localizedString("CrashSendReport"));
        EXPECT_EQ(alert->buttonTitleAtIndex(2), bit_localizedString("CrashSendReportAlways"));
        EXPECT_EQ(lastCrashUpload(server.requests()), nullptr) << "nothing goes before the answer";

        ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(c.button));
        advance(1.0);
        ASSERT_TRUE(loop().runUntil([&] { return !manager->isSendingInProgress(); }, 40));
        advance(1.0);
        EXPECT_EQ(lastCrashUpload(server.requests()) != nullptr, c.uploaded);
        EXPECT_TRUE(reportFiles(manager->crashesDir()).empty());
        EXPECT_EQ(uint64_t(manager->crashManagerStatus()), c.statusAfter);
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kBITCrashManagerStatus) == 2,
                  c.statusAfter == BITCrashManagerStatusSendAutomatically);
        EXPECT_EQ(delegate_->cancelled, c.cancelled);
        EXPECT_FALSE(platform::ui::AlertView::topAlertView());
    }
}

// The status at the first launch: the old "always send" switch becomes
// status 2 and goes; without it the status is "ask"; a stored status wins.
TEST_F(BITCrashManagerTest, TheStatusAtCreation) {
    struct Case {
        const char* name;
        std::optional<int64_t> stored;
        bool legacySwitch;
        uint64_t expected;
    };
    const Case cases[] = {
        {"the old switch", std::nullopt, true, BITCrashManagerStatusSendAutomatically},
        {"nothing stored", std::nullopt, false, BITCrashManagerStatusAsk},
        {"a stored status wins", int64_t(BITCrashManagerStatusDisabled), true, BITCrashManagerStatusDisabled},
    };
    auto& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.removeObjectForKey(kBITCrashManagerStatus);
        if (c.stored) defaults.setInteger(kBITCrashManagerStatus, *c.stored);
        defaults.setBool(kBITCrashAutomaticallySendReports, c.legacySwitch);
        auto manager = std::make_shared<BITCrashManager>(kBeta, false);
        EXPECT_EQ(manager->crashManagerStatus(), c.expected);
        EXPECT_EQ(defaults.integerForKey(kBITCrashManagerStatus), int64_t(c.expected));
        EXPECT_EQ(defaults.objectForKey(kBITCrashAutomaticallySendReports).isNull(), !c.stored && c.legacySwitch);
        manager->setCrashManagerStatus(BITCrashManagerStatusSendAutomatically);
        EXPECT_EQ(defaults.integerForKey(kBITCrashManagerStatus), 2);
    }
    defaults.removeObjectForKey(kBITCrashAutomaticallySendReports);
}

TEST(BITCrashManagerFolders, TheReportersFolderAndTheSdksFolderDoNotNest) {
    BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
    const std::string sdk = bit_sdkSettingsFolder() + "/";
    const std::string core = reporter.crashReportDirectory() + "/";
    EXPECT_NE(core.rfind(sdk, 0), 0u);
    EXPECT_NE(sdk.rfind(core, 0), 0u);
}

}  // namespace
