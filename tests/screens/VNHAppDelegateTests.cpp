// The application delegate: the launch order, the network indicator's counter,
// the defaults written when the app goes to the background, and the import of
// bug-report documents (numbering, the inbox, and never losing a document
// whose copy failed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "screens/VNHAppDelegate.h"
#include "sound/VNHSoundManager.h"
#include "support/TestSupport.h"

using platform::ui::Application;

namespace {

namespace fs = std::filesystem;

class AppDelegateTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        Application::sharedApplication().resetForTesting();
        previousServices = VNHAppDelegateServices::shared();
    }
    void TearDown() override {
        VNHAppDelegateServices::setShared(previousServices);
        VNHSoundManager::setDefaultsNeedSynchronizingHandler(nullptr);
        VNHAppDelegate::resetForTesting();
        Application::sharedApplication().resetForTesting();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMusicVolume);
        home.reset();
        VirtualClockTest::TearDown();
    }
    // A delegate whose launch steps only note themselves; the first frame,
    // when given, is the test's to draw.
    std::shared_ptr<VNHAppDelegate> recordingDelegate(std::function<void()>* firstFrame = nullptr) {
        VNHAppDelegate::LaunchSteps steps;
        steps.startServiceSDK = [this](VNHAppDelegate&) {
            // Reports name the user from the registered defaults on.
            steps_.push_back("sdk, music volume " +
                             std::to_string(platform::UserDefaults::standard().floatForKey(VNHUserDefaultsMusicVolume)));
        };
        steps.startGameCenter = [this] { steps_.push_back("game service"); };
        steps.playMusic = [this] { steps_.push_back("music"); };
        if (firstFrame)
            steps.afterFirstFrame = [firstFrame](std::function<void()> rest) { *firstFrame = std::move(rest); };
        return std::make_shared<VNHAppDelegate>(std::move(steps));
    }
    std::string documents() const { return platform::documentsDirectory(); }
    void writeFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> bugReportsInDocuments() const {
        std::vector<std::string> names;
        if (!fs::exists(documents())) return names;
        for (const auto& entry : fs::directory_iterator(documents()))
            if (entry.path().extension() == ".vnhbugreport") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<VNHAppDelegateServices> previousServices;
    std::vector<std::string> steps_;
};

TEST_F(AppDelegateTest, LaunchRegistersDefaultsThenStartsSDKGameServiceAndMusicInThatOrder) {
    auto delegate = recordingDelegate();
    Application::sharedApplication().setDelegate(delegate);
    EXPECT_EQ(VNHAppDelegate::appDelegate(), nullptr);
    EXPECT_TRUE(Application::sharedApplication().finishLaunching());
    EXPECT_EQ(steps_, (std::vector<std::string>{"sdk, music volume 0.750000", "game service", "music"}));
    EXPECT_EQ(VNHAppDelegate::appDelegate(), delegate);
    // The online layer's indicator and invitations reach this delegate now.
    EXPECT_EQ(VNHAppDelegateServices::shared(), delegate);
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FLOAT_EQ(defaults.floatForKey(VNHUserDefaultsEffectsVolumeKey), 1.0f);
    EXPECT_FALSE(defaults.boolForKey(VNHUserDefaultsColorblindMode));
}

TEST_F(AppDelegateTest, TheMusicFollowsTheFirstFrameAndAnActivationWaitsForIt) {
    platform::AudioOutput::useNullOutput();
    std::function<void()> firstFrame;
    auto delegate = recordingDelegate(&firstFrame);
    auto& application = Application::sharedApplication();
    application.setDelegate(delegate);
    EXPECT_TRUE(application.finishLaunching());
    EXPECT_EQ(VNHAppDelegate::appDelegate(), delegate);
    EXPECT_TRUE(application.isStatusBarHidden() != DWK_isLongScreen()) << "the status bar shows in the first frame";
    EXPECT_EQ(steps_, (std::vector<std::string>{"sdk, music volume 0.750000", "game service"}));
    EXPECT_TRUE(delegate->isLaunchPending());
    // Active before the first frame: the music is brought up to date only
    // after the launch's own music step.
    delegate->applicationDidBecomeActive(application);
    EXPECT_EQ(platform::AudioOutput::current()->runningVoiceCount(), 0u);

    ASSERT_TRUE(firstFrame);
    firstFrame();
    EXPECT_EQ(steps_, (std::vector<std::string>{"sdk, music volume 0.750000", "game service", "music"}));
    EXPECT_FALSE(delegate->isLaunchPending());
    EXPECT_EQ(platform::AudioOutput::current()->runningVoiceCount(), 1u) << "the activation's music update came after";
}

TEST_F(AppDelegateTest, NetworkIndicatorShowsWhileMoreRequestsBeganThanEnded) {
    auto delegate = recordingDelegate();
    Application::sharedApplication().setDelegate(delegate);
    Application::sharedApplication().finishLaunching();
    auto& app = Application::sharedApplication();
    const struct {
        bool call;
        bool visible;
    } table[] = {{true, true}, {true, true}, {false, true}, {false, false},
                 // A surplus end is refused, so the next request shows again.
                 {false, false}, {true, true}, {false, false}};
    for (const auto& row : table) {
        delegate->setNetworkActivityIndicatorVisible(row.call);
        EXPECT_EQ(app.isNetworkActivityIndicatorVisible(), row.visible);
    }
}

TEST_F(AppDelegateTest, BackgroundWritesTheDefaultsOnlyWhenAPartFlaggedThem) {
    auto delegate = recordingDelegate();
    Application::sharedApplication().setDelegate(delegate);
    Application::sharedApplication().finishLaunching();
    const std::string file = platform::preferencesDirectory() + "/expeditions.plist";
    fs::remove(file);
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.25f);
    delegate->applicationDidEnterBackground(Application::sharedApplication());
    EXPECT_FALSE(fs::exists(file));
    // The sound manager's volume setters flag through this hook.
    VNHSoundManager::sharedSoundManager()->setMusicVolume(0.5f);
    EXPECT_TRUE(delegate->defaultsNeedSynchronizing());
    delegate->applicationDidEnterBackground(Application::sharedApplication());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(delegate->defaultsNeedSynchronizing());
}

TEST(BugReportNumbering, NextNumberFollowsTheHighestBugReportInTheFolder) {
    const struct {
        std::vector<std::string> names;
        int64_t next;
        const char* fileName;
    } table[] = {
        {{}, 0, "GameData.vnhbugreport"},
        {{"notes.txt", "GameData-7.txt"}, 0, "GameData.vnhbugreport"},
        {{"GameData.vnhbugreport"}, 1, "GameData-1.vnhbugreport"},
        {{"GameData.vnhbugreport", "GameData-2.vnhbugreport"}, 3, "GameData-3.vnhbugreport"},
        {{"GameData-4.vnhbugreport", "GameData-1.vnhbugreport"}, 5, "GameData-5.vnhbugreport"},
        // No number after the ninth character counts as 0.
        {{"Report.vnhbugreport"}, 1, "GameData-1.vnhbugreport"},
        {{"x.vnhbugreport"}, 1, "GameData-1.vnhbugreport"},
        {{"GameData--3.vnhbugreport"}, 0, "GameData.vnhbugreport"},
        {{"GameData-12abc.vnhbugreport"}, 13, "GameData-13.vnhbugreport"},
        // Numbers are read in 64 bits and held at the limit rather than wrapping;
        // the largest one raises nothing, and no existing name is handed out.
        {{"GameData-2147483647.vnhbugreport", "GameData-3.vnhbugreport"}, 2147483648, "GameData-2147483648.vnhbugreport"},
        {{"GameData-99999999999999999999.vnhbugreport"}, 0, "GameData.vnhbugreport"},
        {{"GameData-99999999999999999999.vnhbugreport", "GameData-3.vnhbugreport"}, 4, "GameData-4.vnhbugreport"},
        {{"GameData--99999999999999999999.vnhbugreport"}, 0, "GameData.vnhbugreport"},
        {{"GameData-9223372036854775806.vnhbugreport"}, INT64_MAX, "GameData-9223372036854775807.vnhbugreport"},
        {{"GameData-9223372036854775806.vnhbugreport", "GameData-9223372036854775807.vnhbugreport"}, 0,
         "GameData.vnhbugreport"},
        {{"GameData-9223372036854775806.vnhbugreport", "GameData-9223372036854775807.vnhbugreport",
          "GameData.vnhbugreport"},
         1, "GameData-1.vnhbugreport"},
    };
    for (const auto& row : table) {
        const int64_t next = VNHAppDelegate::nextBugReportNumber(row.names);
        EXPECT_EQ(next, row.next) << ::testing::PrintToString(row.names);
        EXPECT_EQ(VNHAppDelegate::bugReportFileNameForNumber(next), row.fileName);
    }
}

TEST(FileURLs, PathsAndFileURLsGoBothWays) {
    EXPECT_EQ(VNHFileURLForPath("/tmp/a b%.vnhbugreport"), "file:///tmp/a%20b%25.vnhbugreport");
    EXPECT_EQ(VNHPathForFileURL("file:///tmp/a%20b%25.vnhbugreport"), "/tmp/a b%.vnhbugreport");
    EXPECT_EQ(VNHPathForFileURL("file://localhost/tmp/x"), "/tmp/x");
    EXPECT_EQ(VNHPathForFileURL("/tmp/x"), "/tmp/x");
    EXPECT_EQ(VNHPathForFileURL("https://example.invalid/x"), std::nullopt);
    EXPECT_EQ(VNHPathForFileURL("file://otherhost/x"), std::nullopt);
    EXPECT_EQ(VNHPathForFileURL("file:///tmp/a%00b"), std::nullopt);
}

TEST_F(AppDelegateTest, OpeningADocumentImportsItAndEveryReportWaitingInTheInbox) {
    auto delegate = recordingDelegate();
    testsupport::TempDir outside;
    const std::string opened = outside.path() + "/sent by mail.vnhbugreport";
    writeFile(opened, "opened");
    writeFile(documents() + "/GameData.vnhbugreport", "old");
    writeFile(documents() + "/Inbox/a.vnhbugreport", "inbox a");
    writeFile(documents() + "/Inbox/b.vnhbugreport", "inbox b");
    writeFile(documents() + "/Inbox/c.txt", "not a report");

    EXPECT_TRUE(delegate->applicationOpenURL(Application::sharedApplication(), VNHFileURLForPath(opened), "", {}));
    EXPECT_EQ(bugReportsInDocuments(), (std::vector<std::string>{"GameData-1.vnhbugreport", "GameData-2.vnhbugreport",
                                                                 "GameData-3.vnhbugreport", "GameData.vnhbugreport"}));
    EXPECT_EQ(read(documents() + "/GameData-1.vnhbugreport"), "opened");
    std::set<std::string> inboxCopies = {read(documents() + "/GameData-2.vnhbugreport"),
                                         read(documents() + "/GameData-3.vnhbugreport")};
    EXPECT_EQ(inboxCopies, (std::set<std::string>{"inbox a", "inbox b"}));
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_FALSE(fs::exists(documents() + "/Inbox/a.vnhbugreport"));
    EXPECT_FALSE(fs::exists(documents() + "/Inbox/b.vnhbugreport"));
    EXPECT_TRUE(fs::exists(documents() + "/Inbox/c.txt"));
    EXPECT_EQ(read(documents() + "/GameData.vnhbugreport"), "old");
}

TEST_F(AppDelegateTest, ADocumentWhoseCopyFailedIsKept) {
    auto delegate = recordingDelegate();
    testsupport::TempDir outside;
    const std::string opened = outside.path() + "/GameData.vnhbugreport";
    writeFile(opened, "the only copy");
    // A file where the documents folder belongs: no copy can be written there.
    const std::string folder = documents();
    fs::remove_all(folder);
    std::ofstream(folder) << "in the way";
    ASSERT_TRUE(fs::is_regular_file(folder));
    EXPECT_FALSE(delegate->importBugReportAtURL(VNHFileURLForPath(opened)));
    EXPECT_TRUE(delegate->applicationOpenURL(Application::sharedApplication(), VNHFileURLForPath(opened), "", {}));
    EXPECT_EQ(read(opened), "the only copy");
    EXPECT_EQ(platform::ui::AlertView::topAlertView(), nullptr);
}

TEST_F(AppDelegateTest, AnUnreadableDocumentWritesNothing) {
    auto delegate = recordingDelegate();
    EXPECT_FALSE(delegate->importBugReportAtURL(VNHFileURLForPath(home->path() + "/missing.vnhbugreport")));
    EXPECT_FALSE(delegate->importBugReportAtURL("https://example.invalid/report.vnhbugreport"));
    EXPECT_TRUE(bugReportsInDocuments().empty());
}

}  // namespace
