// The application delegate: the launch order, the network indicator's counter,
// the defaults written when the app goes to the background, and the import of
// bug-report documents (numbering; what is let in, what is refused and why;
// the user's files and the documents folder never harmed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/ModelTestSupport.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/Application.h"
#include "screens/VNHAppDelegate.h"
#include "sound/VNHSoundManager.h"
#include "support/TestSupport.h"

using platform::ui::Application;

namespace {

namespace fs = std::filesystem;

// Exercises a real VNHAppDelegate against a temporary home, with its launch steps replaced by
// callbacks that append to steps_. A test passes the delegate from recordingDelegate() to the
// shared Application and calls finishLaunching(), then drives it and checks files, alerts and
// flags. HandedFiles builds on this fixture: it launches in SetUp, hands documents over by URL,
// runs the loop until no import is pending and compares folder snapshots. Application, shared
// services, user defaults and the sound manager's hook outlive a test, so SetUp and TearDown reset
// them in a set order.
class AppDelegateTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        Application::sharedApplication().resetForTesting();
        // finishLaunching() puts the delegate under test in the shared services slot, so the
        // earlier occupant is kept here and TearDown can put it back.
        previousServices = VNHAppDelegateServices::shared();
    }
    void TearDown() override {
        VNHAppDelegateServices::setShared(previousServices);
        // The sound manager's volume setters flag the launched delegate through this handler. It
        // is cleared so that a volume change in a later test does not reach a delegate that
        // belongs to this one.
        VNHSoundManager::setDefaultsNeedSynchronizingHandler(nullptr);
        VNHAppDelegate::resetForTesting();
        Application::sharedApplication().resetForTesting();
        // A stored volume hides the registered default, and the launch tests expect to read 0.75.
        // The value goes before the temporary home does.
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMusicVolume);
        home.reset();
        VirtualClockTest::TearDown();
    }
    // A delegate whose launch steps only note themselves; the first frame,
    // when given, is the test's to draw.
    std::shared_ptr<VNHAppDelegate> recordingDelegate(std::function<void()>* firstFrame = nullptr) {
        // The callbacks capture the fixture and write to its steps_, so a delegate made here must
        // not run its launch steps after the fixture is gone.
        VNHAppDelegate::LaunchSteps steps;
        steps.startServiceSDK = [this](VNHAppDelegate&) {
            // Reports name the user from the registered defaults on.
            steps_.push_back("sdk, music volume " +
                             std::to_string(platform::UserDefaults::standard().floatForKey(VNHUserDefaultsMusicVolume)));
        };
        steps.startGameCenter = [this] { steps_.push_back("game service"); };
        steps.playMusic = [this] { steps_.push_back("music"); };
        // Without firstFrame the steps keep their own afterFirstFrame, and the launch reaches the
        // music before finishLaunching() returns. With it, the remainder of the launch is parked
        // in the caller's function, which must live until the delegate has handed it over.
        if (firstFrame)
            steps.afterFirstFrame = [firstFrame](std::function<void()> rest) { *firstFrame = std::move(rest); };
        return std::make_shared<VNHAppDelegate>(std::move(steps));
    }
    std::string documents() const { return platform::documentsDirectory(); }
    void writeFile(const std::string& path, const std::string& text) {
        // Creates the missing parents too, so writing a file into the Inbox also brings the Inbox
        // and the documents folder into being.
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode keeps report bytes exactly as given; an existing file of that name is
        // replaced.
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
        // A file that cannot be opened reads as an empty string rather than failing.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<VNHAppDelegateServices> previousServices;
    // Launch steps in the order they ran, one entry each; the tests compare the whole list, so an
    // extra or repeated step fails too.
    std::vector<std::string> steps_;
};

TEST_F(AppDelegateTest, LaunchRegistersDefaultsThenStartsSDKGameServiceAndMusicInThatOrder) {
    auto delegate = recordingDelegate();
    Application::sharedApplication().setDelegate(delegate);
    // Setting the delegate on the application is not enough: appDelegate() answers only once the
    // launch has run.
    EXPECT_EQ(VNHAppDelegate::appDelegate(), nullptr);
    EXPECT_TRUE(Application::sharedApplication().finishLaunching());
    // The volume inside the first entry proves that the defaults were registered before the SDK
    // step, which the order of the entries alone could not show.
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
    // Hidden must differ from long screen: on a long screen (true) the bar must not be hidden, and
    // on any other (false) it must be.
    EXPECT_TRUE(application.isStatusBarHidden() != DWK_isLongScreen()) << "the status bar shows in the first frame";
    // No "music" yet, because everything after the first frame is still waiting in firstFrame.
    EXPECT_EQ(steps_, (std::vector<std::string>{"sdk, music volume 0.750000", "game service"}));
    EXPECT_TRUE(delegate->isLaunchPending());
    // Active before the first frame: the music is brought up to date only
    // after the launch's own music step.
    delegate->applicationDidBecomeActive(application);
    EXPECT_EQ(platform::AudioOutput::current()->runningVoiceCount(), 0u);
    // Nor does a sound before it (a game opened at once, its button's click)
    // bring the music forward, though it makes the sound manager, nor does
    // the sound manager's own timer meanwhile.
    VNHSoundManager::playEffectForEventOnSharedManager("Generic Button");
    // Moves the virtual clock far enough for the sound manager's timer to have had its chance,
    // without any real waiting.
    loop().advance(2.5);
    auto sound = VNHSoundManager::sharedSoundManager();
    // The player may not exist at all at this point, which counts as silence, so it is tested
    // before it is asked.
    EXPECT_FALSE(sound->musicPlayer() && sound->musicPlayer()->isPlaying());

    // Calling an empty std::function throws, so the test stops here if the launch never handed its
    // remainder over.
    ASSERT_TRUE(firstFrame);
    firstFrame();
    EXPECT_EQ(steps_, (std::vector<std::string>{"sdk, music volume 0.750000", "game service", "music"}));
    EXPECT_FALSE(delegate->isLaunchPending());
    // The recorded music step only notes its name and starts nothing. A playing player therefore
    // comes from the activation that was put off until the launch was complete.
    EXPECT_TRUE(sound->musicPlayer() && sound->musicPlayer()->isPlaying()) << "the activation's music update came after";
}

TEST_F(AppDelegateTest, NetworkIndicatorShowsWhileMoreRequestsBeganThanEnded) {
    auto delegate = recordingDelegate();
    Application::sharedApplication().setDelegate(delegate);
    Application::sharedApplication().finishLaunching();
    auto& app = Application::sharedApplication();
    // Traced through the counter: 1, 2, 1, 0, then the surplus end leaves it at 0, then 1 and 0.
    // Had the surplus end taken it to -1, the next request would only reach 0 and the indicator
    // would stay hidden.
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
    // The launch may have left a file, so it is removed first; from here on its existence means
    // that entering the background wrote it.
    fs::remove(file);
    // Changes the default directly, past the sound manager, so a changed value exists but nothing
    // has flagged it.
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.25f);
    delegate->applicationDidEnterBackground(Application::sharedApplication());
    EXPECT_FALSE(fs::exists(file));
    // The sound manager's volume setters flag through this hook.
    VNHSoundManager::sharedSoundManager()->setMusicVolume(0.5f);
    EXPECT_TRUE(delegate->defaultsNeedSynchronizing());
    delegate->applicationDidEnterBackground(Application::sharedApplication());
    EXPECT_TRUE(fs::exists(file));
    // Writing clears the flag, so a later trip to the background writes again only after a new
    // change is flagged.
    EXPECT_FALSE(delegate->defaultsNeedSynchronizing());
}

TEST(BugReportNumbering, NextNumberFollowsTheHighestBugReportInTheFolder) {
    // Each row gives the names found in the folder, the number expected next and the file name
    // made from it. Number 0 stands for the plain "GameData.vnhbugreport" without a suffix, which
    // is why an empty folder gives 0 and a folder holding only that file gives 1.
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
    // The rows near the limit show the fallback. With ...806 present the next number is INT64_MAX,
    // ...807. With both present there is nothing higher to give, so the lowest free name is taken:
    // 0, or 1 when the plain name is in use as well.
    for (const auto& row : table) {
        const int64_t next = VNHAppDelegate::nextBugReportNumber(row.names);
        // The names are printed on a failure, since the rows carry no titles of their own.
        EXPECT_EQ(next, row.next) << ::testing::PrintToString(row.names);
        EXPECT_EQ(VNHAppDelegate::bugReportFileNameForNumber(next), row.fileName);
    }
}

TEST(FileURLs, PathsAndFileURLsGoBothWays) {
    // The space and the percent sign are escaped while the slashes stay. Leaving "%" as it is
    // would make the way back misread it as the start of an escape.
    EXPECT_EQ(VNHFileURLForPath("/tmp/a b%.vnhbugreport"), "file:///tmp/a%20b%25.vnhbugreport");
    EXPECT_EQ(VNHPathForFileURL("file:///tmp/a%20b%25.vnhbugreport"), "/tmp/a b%.vnhbugreport");
    // An empty host and "localhost" both mean this machine; the other host below is turned down
    // rather than having its path looked up locally.
    EXPECT_EQ(VNHPathForFileURL("file://localhost/tmp/x"), "/tmp/x");
    // A plain path passes through unchanged, so callers may give either form.
    EXPECT_EQ(VNHPathForFileURL("/tmp/x"), "/tmp/x");
    EXPECT_EQ(VNHPathForFileURL("https://example.invalid/x"), std::nullopt);
    EXPECT_EQ(VNHPathForFileURL("file://otherhost/x"), std::nullopt);
    // A decoded NUL would end the path early in C file calls, which would then see "/tmp/a"
    // instead of the name given, so such a URL has no path.
    EXPECT_EQ(VNHPathForFileURL("file:///tmp/a%00b"), std::nullopt);
}

// --- Documents handed to the app ---

class HandedFiles : public AppDelegateTest {
public:  // the case table arranges through these
    std::string outside() const { return elsewhere.path(); }
    std::string inbox() const { return documents() + "/Inbox"; }
    std::string storeFile() const { return documents() + "/VarnholtData.sqlite"; }
    // A report of a game a few moves in, as the form writes one.
    static std::string reportBytes(const std::string& message = "plays badly") {
        // The game is built the same way on each call, so tests that need to tell reports apart
        // give each its own message. Playing the first legal move six times relies on the deal
        // leaving a move at every step.
        auto game = modeltest::dealtGame(7);
        for (int i = 0; i < 6; ++i) game->applyGameMove(modeltest::legalMoves(*game)[0], true);
        const auto bytes = VNHAIBugReport::reportOfGame(*game, message).binaryRepresentation();
        return std::string(bytes.begin(), bytes.end());
    }
    // A report archive whose game record is no game.
    static std::string reportWithBrokenGame() {
        VNHAIBugReport report;
        report.opponentName = "Hadrik";
        // The archive around these five bytes is well formed, so the import gets as far as the
        // game record and must refuse with the "damaged" message, not with "is not an Expeditions
        // bug report".
        report.gameStateBinaryRepresentation = {0, 3, 9, 1, 2};
        const auto bytes = report.binaryRepresentation();
        return std::string(bytes.begin(), bytes.end());
    }
    // The base's writeFile is protected and cannot be called through the HandedFiles& that the
    // case table's functions receive, so it is offered again here as public.
    void writeFile(const std::string& path, const std::string& text) { AppDelegateTest::writeFile(path, text); }

protected:
    void SetUp() override {
        AppDelegateTest::SetUp();
        delegate = recordingDelegate();
        Application::sharedApplication().setDelegate(delegate);
        // No firstFrame was given, so the launch is complete when SetUp ends and the tests start
        // with a delegate ready to take documents.
        Application::sharedApplication().finishLaunching();
    }
    void TearDown() override {
        // Alerts a case left up (the store's own among them) go at once.
        platform::ui::ModalPanel::removeAllAtOnce();
        // One test switches the language to German, and the others compare English messages, so
        // the preference is cleared each time.
        platform::Bundle::main().setPreferredLocalizations({});
        AppDelegateTest::TearDown();
    }
    // Every file below the folder (links as links, FIFOs as FIFOs) with its
    // bytes, so "unchanged" means unchanged byte for byte.
    std::map<std::string, std::string> snapshot(const std::string& folder) {
        // The map sorts by path, so two snapshots compare equal whatever order the file system
        // listed the entries in.
        std::map<std::string, std::string> files;
        std::error_code ec;
        // Uses the error-code forms, so a folder that is missing gives an empty map instead of an
        // exception.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Looks at the entry itself, not at what a link points to. Otherwise the link to
            // /dev/zero would be followed, and only regular files may reach read(): a FIFO without
            // a writer would block it.
            const auto status = it->symlink_status();
            std::string what;
            if (fs::is_symlink(status))
                what = "link to " + fs::read_symlink(it->path()).string();
            else if (fs::is_regular_file(status))
                what = read(it->path().string());
            else if (fs::is_directory(status))
                what = "folder";
            else
                what = "special";
            // A regular file in the Inbox gets a key such as "Inbox/mailed.vnhbugreport", the form
            // used by importedFrom and by the tests' lookups.
            files[fs::relative(it->path(), folder).string()] = what;
        }
        return files;
    }
    // Opens the document as the platform hands one over and waits for the
    // import; the alert's title and message ("" when none), answered.
    std::string open(const std::string& url) {
        // The answer is true even for a document that is refused later; a refusal reaches the user
        // only through the alert.
        EXPECT_TRUE(delegate->applicationOpenURL(Application::sharedApplication(), url, "", {}));
        EXPECT_TRUE(loop().runUntil([&] { return !delegate->hasPendingImports(); }, 30));
        auto alert = platform::ui::AlertView::topAlertView();
        if (!alert) return "";
        const std::string told = alert->title() + ": " + alert->message();
        // Answered so that the next case in the same test does not find this alert on top and take
        // it for its own.
        platform::ui::AlertView::answerTopAlertWithButtonIndex(0);
        return told;
    }

    std::shared_ptr<VNHAppDelegate> delegate;
    // A folder apart from the documents folder, standing for places where the user keeps files of
    // their own.
    testsupport::TempDir elsewhere;
};

// Each handed file: imported (copied into Documents under a new name; taken
// out of the Inbox only when it came through it) or refused with one message
// naming it and the reason, the file and Documents left as they were.
TEST_F(HandedFiles, OnlyReportsComeInAndNothingElseIsTouched) {
    // One row of the table. arrange lays out the files and returns what is handed over; the loop
    // takes its snapshots after that, so the arranged files count as the state to be preserved.
    struct Case {
        const char* name;
        std::function<std::string(HandedFiles&)> arrange;  // the URL or path handed over
        std::string told;                                  // "" for an import
        std::string importedFrom = {};                     // the file whose bytes the copy holds
        bool leavesTheInbox = false;                       // the handed file is gone afterwards
    };
    const std::string report = reportBytes();
    const std::vector<Case> cases = {
        {"a report from the command line is copied, not moved",
         [&](HandedFiles& t) {
             t.writeFile(t.outside() + "/sent by mail.vnhbugreport", report);
             return t.outside() + "/sent by mail.vnhbugreport";
         },
         "", "sent by mail.vnhbugreport"},
        {"a report the system put into the Inbox leaves it",
         [&](HandedFiles& t) {
             t.writeFile(t.inbox() + "/mailed.vnhbugreport", report);
             return VNHFileURLForPath(t.inbox() + "/mailed.vnhbugreport");
         },
         "", "Inbox/mailed.vnhbugreport", true},
        {"the store itself",
         [](HandedFiles& t) {
             // The length 16 is given explicitly to keep the header's closing NUL, which a plain
             // literal would drop. With 4080 more bytes the file is 4096 long and starts as an
             // SQLite database does.
             t.writeFile(t.storeFile(), std::string("SQLite format 3\0", 16) + std::string(4080, '\1'));
             return t.storeFile();
         },
         "Not Imported: “VarnholtData.sqlite” is not an Expeditions bug report."},
        {"the store through the Inbox with an escaped ..",
         [](HandedFiles& t) {
             t.writeFile(t.storeFile(), std::string("SQLite format 3\0", 16) + std::string(4080, '\1'));
             // The Inbox has to exist, or the ".." in the path below could not be resolved and the
             // refusal would be for a missing file.
             fs::create_directories(t.inbox());
             // "%2F" decodes to a slash, so the path becomes Inbox/../VarnholtData.sqlite, the
             // store itself, although the URL seems to name something in the Inbox.
             return "file://" + t.inbox() + "/..%2FVarnholtData.sqlite";
         },
         "Not Imported: “VarnholtData.sqlite” is not an Expeditions bug report."},
        {"a user's document",
         [](HandedFiles& t) {
             t.writeFile(t.outside() + "/letter.odt", "PK\3\4 a letter");
             return t.outside() + "/letter.odt";
         },
         "Not Imported: “letter.odt” is not an Expeditions bug report."},
        {"a user's text with the report's extension",
         [](HandedFiles& t) {
             t.writeFile(t.outside() + "/notes.vnhbugreport", "shopping list");
             return t.outside() + "/notes.vnhbugreport";
         },
         "Not Imported: “notes.vnhbugreport” is not an Expeditions bug report."},
        {"a report whose game is damaged",
         [](HandedFiles& t) {
             t.writeFile(t.outside() + "/broken.vnhbugreport", reportWithBrokenGame());
             return t.outside() + "/broken.vnhbugreport";
         },
         "Not Imported: “broken.vnhbugreport” is a damaged bug report: its game cannot be read."},
        {"an empty file",
         [](HandedFiles& t) {
             t.writeFile(t.outside() + "/empty.vnhbugreport", "");
             return t.outside() + "/empty.vnhbugreport";
         },
         "Not Imported: “empty.vnhbugreport” is empty."},
        {"a file above the limit (nothing of it is read)",
         [](HandedFiles& t) {
             const std::string path = t.outside() + "/huge.vnhbugreport";
             t.writeFile(path, "");
             // Grows the empty file to one byte over the limit without writing any content, so the
             // size check is met at its exact edge.
             fs::resize_file(path, VNHBugReportImportSizeLimit + 1);
             return path;
         },
         "Not Imported: “huge.vnhbugreport” is larger than 8 MB, the largest a bug report may be."},
        {"a FIFO in the Inbox (no one writes to it)",
         [](HandedFiles& t) {
             fs::create_directories(t.inbox());
             // Opening a FIFO for reading normally waits for a writer. None comes here, so an
             // import that opened it that way would never finish and the wait in open() would run
             // out.
             EXPECT_EQ(mkfifo((t.inbox() + "/pipe.vnhbugreport").c_str(), 0644), 0);
             return VNHFileURLForPath(t.inbox() + "/pipe.vnhbugreport");
         },
         "Not Imported: “pipe.vnhbugreport” is not a regular file."},
        {"a link in the Inbox to /dev/zero",
         [](HandedFiles& t) {
             fs::create_directories(t.inbox());
             // Reading /dev/zero never reaches an end, so following this link would have no
             // natural stop.
             fs::create_symlink("/dev/zero", t.inbox() + "/zero.vnhbugreport");
             return VNHFileURLForPath(t.inbox() + "/zero.vnhbugreport");
         },
         "Not Imported: “zero.vnhbugreport” is a link, and links in the inbox are not followed."},
        {"a link in the Inbox to a report elsewhere",
         [&](HandedFiles& t) {
             // The target is a perfectly good report, so being a link is the sole ground for the
             // refusal.
             t.writeFile(t.outside() + "/real.vnhbugreport", report);
             fs::create_directories(t.inbox());
             fs::create_symlink(t.outside() + "/real.vnhbugreport", t.inbox() + "/real.vnhbugreport");
             return VNHFileURLForPath(t.inbox() + "/real.vnhbugreport");
         },
         "Not Imported: “real.vnhbugreport” is a link, and links in the inbox are not followed."},
        {"a folder",
         [](HandedFiles& t) {
             fs::create_directories(t.outside() + "/reports.vnhbugreport");
             return t.outside() + "/reports.vnhbugreport";
         },
         "Not Imported: “reports.vnhbugreport” is not a regular file."},
        {"a file that is not there",
         [](HandedFiles& t) { return t.outside() + "/gone.vnhbugreport"; },
         "Not Imported: “gone.vnhbugreport” does not exist."},
        {"a web address",
         [](HandedFiles&) { return std::string("https://example.invalid/report.vnhbugreport"); },
         "Not Imported: “https://example.invalid/report.vnhbugreport” is not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders start afresh for each case, so numbers and leftovers from one row do not
        // carry over to the next.
        fs::remove_all(documents());
        fs::remove_all(outside());
        fs::create_directories(outside());
        // Takes the plain name in advance: an import must arrive as GameData-1, and this file must
        // keep its text.
        writeFile(documents() + "/GameData.vnhbugreport", "an older report");
        const std::string handed = c.arrange(*this);
        const auto documentsBefore = snapshot(documents());
        const auto outsideBefore = snapshot(outside());
        // Anything containing "://" is handed over as it stands, which keeps the escaped ".." and
        // the web address intact; bare paths are turned into file URLs.
        const std::string handedURL = handed.find("://") == std::string::npos ? VNHFileURLForPath(handed) : handed;

        EXPECT_EQ(open(handedURL), c.told);

        auto documentsAfter = snapshot(documents());
        EXPECT_EQ(snapshot(outside()), outsideBefore);  // the user's files, byte for byte
        EXPECT_EQ(documentsAfter["GameData.vnhbugreport"], "an older report");
        if (c.told.empty()) {
            // The expected bytes come from the snapshot taken before the import, because a report
            // from the Inbox is no longer there afterwards.
            const std::string copied = c.importedFrom.rfind("Inbox/", 0) == 0 ? documentsBefore.at(c.importedFrom)
                                                                              : outsideBefore.at(c.importedFrom);
            EXPECT_EQ(documentsAfter["GameData-1.vnhbugreport"], copied);
            if (c.importedFrom.rfind("Inbox/", 0) == 0) {
                EXPECT_EQ(documentsAfter.count(c.importedFrom), c.leavesTheInbox ? 0u : 1u);
            }
            // Takes the expected changes back out of the later snapshot: the new copy is dropped
            // and the Inbox file put back. What remains must equal the earlier snapshot, so any
            // other change in Documents fails the comparison, for imports and refusals alike.
            documentsAfter.erase("GameData-1.vnhbugreport");
            if (c.leavesTheInbox) documentsAfter[c.importedFrom] = documentsBefore.at(c.importedFrom);
        }
        EXPECT_EQ(documentsAfter, documentsBefore);
    }
}

TEST_F(HandedFiles, ReportsWaitingInTheInboxComeInWithTheOpenedOneAndTheRestIsNamedInOneMessage) {
    const std::string report = reportBytes();
    const std::string opened = reportBytes("opened"), inboxA = reportBytes("inbox a");
    writeFile(outside() + "/opened.vnhbugreport", opened);
    writeFile(inbox() + "/a.vnhbugreport", inboxA);
    writeFile(inbox() + "/b.vnhbugreport", "not a report");
    writeFile(inbox() + "/c.txt", "not looked at");
    // Makes 4 the highest number in the folder, so the imports below must start at 5 and leave the
    // gap beneath it alone.
    writeFile(documents() + "/GameData-4.vnhbugreport", report);
    platform::Bundle::main().setPreferredLocalizations({"de"});

    // The work runs off the main thread: the call returns before it is done.
    EXPECT_TRUE(delegate->applicationOpenURL(Application::sharedApplication(),
                                             VNHFileURLForPath(outside() + "/opened.vnhbugreport"), "", {}));
    EXPECT_TRUE(delegate->hasPendingImports());
    ASSERT_TRUE(loop().runUntil([&] { return !delegate->hasPendingImports(); }, 30));

    auto alert = platform::ui::AlertView::topAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Nicht importiert");
    // Only b is named: c.txt lacks the report extension, so it is passed over without a word and
    // stays where it is.
    EXPECT_EQ(alert->message(), "„b.vnhbugreport“ ist kein Fehlerbericht von Expeditions.");
    const auto after = snapshot(documents());
    // The opened document is numbered first and the waiting ones follow, hence 5 for it and 6 for
    // a.
    EXPECT_EQ(after.at("GameData-5.vnhbugreport"), opened);
    EXPECT_EQ(after.at("GameData-6.vnhbugreport"), inboxA);
    EXPECT_EQ(after.count("Inbox/a.vnhbugreport"), 0u);
    EXPECT_EQ(after.at("Inbox/b.vnhbugreport"), "not a report");
    EXPECT_EQ(after.at("Inbox/c.txt"), "not looked at");
    EXPECT_EQ(read(outside() + "/opened.vnhbugreport"), opened);
}

// Reports waiting in the Inbox take their numbers in the order of their names,
// whatever order the file system lists them in (written here out of order).
TEST_F(HandedFiles, ReportsWaitingInTheInboxTakeTheirNumbersInNameOrder) {
    const std::string opened = reportBytes("opened");
    writeFile(outside() + "/opened.vnhbugreport", opened);
    std::map<std::string, std::string> waiting;
    for (const char* name : {"d", "b", "e", "a", "c"}) {
        // The name goes in as the report's message, so each file has bytes of its own and a
        // swapped number shows.
        waiting[name] = reportBytes(name);
        writeFile(inbox() + "/" + name + ".vnhbugreport", waiting[name]);
    }

    EXPECT_TRUE(delegate->applicationOpenURL(Application::sharedApplication(),
                                             VNHFileURLForPath(outside() + "/opened.vnhbugreport"), "", {}));
    ASSERT_TRUE(loop().runUntil([&] { return !delegate->hasPendingImports(); }, 30));

    const auto after = snapshot(documents());
    EXPECT_EQ(after.at("GameData.vnhbugreport"), opened);
    // The opened report took the plain name, number 0, so the waiting ones run from a as 1 to e as
    // 5.
    int number = 1;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after.at("GameData-" + std::to_string(number++) + ".vnhbugreport"), waiting[name]);
    }
}

// Several documents handed at once (as named at the start), one of them a
// report the system put into the Inbox, with more waiting there: one hand-over,
// so one alert, naming only the refused files with their true reasons; the
// Inbox report comes in once and is not then said to be missing.
TEST_F(HandedFiles, DocumentsHandedTogetherAreToldInOneAlert) {
    const std::string good = reportBytes("good"), waiting = reportBytes("waiting"), mailed = reportBytes("mailed");
    writeFile(outside() + "/good.vnhbugreport", good);
    writeFile(outside() + "/junk.vnhbugreport", "junk");
    writeFile(inbox() + "/mailed.vnhbugreport", mailed);
    writeFile(inbox() + "/waiting.vnhbugreport", waiting);
    writeFile(inbox() + "/broken.vnhbugreport", "not a report");
    // The loop is not run between these calls, so all four documents are pending together and are
    // treated as one hand-over.
    for (const std::string& handed : {outside() + "/good.vnhbugreport", outside() + "/junk.vnhbugreport",
                                      inbox() + "/mailed.vnhbugreport", outside() + "/gone.vnhbugreport"})
        EXPECT_TRUE(Application::sharedApplication().handleOpenURL(VNHFileURLForPath(handed)));
    ASSERT_TRUE(loop().runUntil([&] { return !delegate->hasPendingImports(); }, 30));

    auto alert = platform::ui::AlertView::topAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Not Imported");
    // Refused documents come in the order they were handed, followed by those found waiting in the
    // Inbox.
    EXPECT_EQ(alert->message(),
              "“junk.vnhbugreport” is not an Expeditions bug report.\n"
              "“gone.vnhbugreport” does not exist.\n"
              "“broken.vnhbugreport” is not an Expeditions bug report.");
    platform::ui::AlertView::answerTopAlertWithButtonIndex(0);
    loop().advance(2);  // past the alert's way out
    auto another = platform::ui::AlertView::topAlertView();
    EXPECT_FALSE(another) << another->title() << ": " << another->message();  // the only one

    const auto after = snapshot(documents());
    // A multiset leaves open which report got which number but still counts copies, so importing
    // the mailed report twice, once as handed and once as waiting, would fail. Keys of files still
    // in the Inbox begin with "Inbox/" and are not counted.
    std::multiset<std::string> imported;
    for (const auto& [name, bytes] : after)
        if (name.rfind("GameData", 0) == 0) imported.insert(bytes);
    EXPECT_EQ(imported, (std::multiset<std::string>{good, mailed, waiting}));
    EXPECT_EQ(after.count("Inbox/mailed.vnhbugreport"), 0u);
    EXPECT_EQ(after.count("Inbox/waiting.vnhbugreport"), 0u);
    EXPECT_EQ(after.at("Inbox/broken.vnhbugreport"), "not a report");
}

// A documents folder the app may write but not list: the import cannot see
// the reports there, yet takes the name of none of them.
TEST_F(HandedFiles, AnUnlistableDocumentsFolderNeverCostsAnExistingReport) {
    const std::string fresh = reportBytes("new");
    writeFile(outside() + "/new.vnhbugreport", fresh);
    writeFile(documents() + "/GameData.vnhbugreport", "older");
    writeFile(documents() + "/GameData-1.vnhbugreport", "old");
    // The import below runs as another user, who must be able to pass through these folders and
    // read the report. Otherwise it would fail for a reason this test is not about.
    fs::permissions(home->path(), fs::perms(0755));
    fs::permissions(outside(), fs::perms(0755));
    fs::permissions(outside() + "/new.vnhbugreport", fs::perms(0644));
    // Write and search, no reading, for the user the import runs as.
    ASSERT_EQ(::chown(documents().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    // 0333 allows creating and opening files by name but not listing them, so the numbering gets
    // no names to work from.
    fs::permissions(documents(), fs::perms(0333));
    const std::string url = VNHFileURLForPath(outside() + "/new.vnhbugreport");
    auto answer = testsupport::runAsNobody([url] {
        const VNHBugReportImport result = VNHAppDelegate::importBugReportAtURL(url);
        // One string carries either outcome back, so an unexpected refusal shows its reason in the
        // failed comparison.
        return result.importedAs.value_or("refused: " + result.refusal);
    });
    if (!answer) GTEST_SKIP() << "changing the user needs root";
    // With nothing listed the numbering has only 0 to start from. GameData and GameData-1 are both
    // taken, so 2 is the first number that costs no existing file.
    EXPECT_EQ(*answer, documents() + "/GameData-2.vnhbugreport");
    fs::permissions(documents(), fs::perms(0755));
    EXPECT_EQ(read(documents() + "/GameData.vnhbugreport"), "older");
    EXPECT_EQ(read(documents() + "/GameData-1.vnhbugreport"), "old");
    EXPECT_EQ(read(documents() + "/GameData-2.vnhbugreport"), fresh);
}

// A file the app may not read, a documents folder it may not write: the
// refusal says so in the table's words, and the system's own ("Permission
// denied") are kept for the log.
TEST_F(HandedFiles, WhatTheAppMayNotDoIsToldInTheTablesWords) {
    const std::string report = reportBytes();
    writeFile(outside() + "/secret.vnhbugreport", report);
    writeFile(outside() + "/open.vnhbugreport", report);
    fs::permissions(home->path(), fs::perms(0755));
    fs::permissions(outside(), fs::perms(0755));
    // Readable by its owner alone, so the other user fails at reading; the second file is readable
    // by all and gets as far as the saving.
    fs::permissions(outside() + "/secret.vnhbugreport", fs::perms(0600));
    fs::permissions(outside() + "/open.vnhbugreport", fs::perms(0644));
    // 0555 still lets the folder be listed and entered, so only the creation of the new file is
    // denied.
    fs::permissions(documents(), fs::perms(0555));
    const struct {
        const char* file;
        std::string refusal;
    } cases[] = {
        {"secret.vnhbugreport", "may not be read by the app"},
        {"open.vnhbugreport", "could not be saved because the app is not allowed to write to the documents folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string url = VNHFileURLForPath(outside() + "/" + c.file);
        auto answer = testsupport::runAsNobody([url] {
            const VNHBugReportImport result = VNHAppDelegate::importBugReportAtURL(url);
            // Joins the user's wording and the system's detail with a bar, since a single string
            // comes back from the other user's run.
            return result.refusal + "|" + result.refusalDetail;
        });
        if (!answer) GTEST_SKIP() << "changing the user needs root";
        const auto bar = answer->find('|');
        ASSERT_NE(bar, std::string::npos) << *answer;
        EXPECT_EQ(answer->substr(0, bar), c.refusal);
        // The search starts at the bar, so the system's words must stand in the detail; the exact
        // comparison above already keeps them out of what the user is told.
        EXPECT_NE(answer->find(std::strerror(EACCES), bar), std::string::npos) << "for the log: " << *answer;
    }
    fs::permissions(documents(), fs::perms(0755));
}

}  // namespace
