// VNHAppDelegate: the application's delegate, one per process. At launch it
// starts the service SDK (crash reports go out without asking, no version
// checks), signs in to the game service, observes the service's your-turn
// express notification and starts the background music; it shows what the
// game store tells the player (games not saved, and so on); it imports
// bug-report documents handed to the app (off the main thread, telling the
// player which were refused and why), keeps the network-activity counter
// and writes the user defaults when the app goes to the background. It is the
// SDK's delegate (it names the user for reports) and the online layer's
// app-delegate services (network indicator, invitations).
//
// The launch steps that reach other subsystems go through LaunchSteps, so a
// test can watch their order; the defaults are the real ones. The app in its
// window starts the music, the last step, once its first frame is on screen
// (the steps before it are what the menu's first frame shows: the game
// service's player names the games the menu offers); an activation meanwhile
// is answered after it. The steps that stop the app's services when it quits
// go through QuitSteps the same way (run by stopServices() in this order):
// sound, its device closed; the game service session; the SDK's managers; the
// games saved and the store closed, the settings written.
//
// Main thread only, except setNetworkActivityIndicatorVisible (any thread).
#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/VNHAppDelegateServices.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "screens/VNHAIBugReport.h"
#include "sdk/BITRazereManagerDelegate.h"
#include "table/VNHTableArt.h"  // the colour-blind setting's key

class DWKAlert;
class VNHMainViewController;

inline constexpr const char* VNHUserDefaultsEffectsVolumeKey = "VNHUserDefaultsEffectsVolume";
inline constexpr const char* VNHBetaAppIdentifier = "7d2e9b4a61c03f58e1a7b92c4d6f0e35";
inline constexpr const char* VNHLiveAppIdentifier = "c4a81f6e2b9d07358a1e4c6b9f2d7a03";

// The largest document taken as a bug report (a report holds a game record, a
// message and at most one picture of the table).
inline constexpr uint64_t VNHBugReportImportSizeLimit = 8 * 1024 * 1024;

// What became of one document handed to the app.
struct VNHBugReportImport {
    std::string fileName;                    // the handed file's name, as the player knows it
    std::optional<std::string> importedAs;   // the copy in the documents folder
    std::string refusal;                     // why it was not imported (the player's words)
    std::string refusalDetail;               // the system's words for it, for the log
    std::optional<std::string> removalError; // an Inbox entry imported but not removed
};

class VNHAppDelegate : public platform::ui::ApplicationDelegate,
                       public BITRazereManagerDelegate,
                       public VNHAppDelegateServices {
public:
    struct LaunchSteps {
        // Configures and starts the SDK with the delegate (steps 2 to 5).
        std::function<void(VNHAppDelegate&)> startServiceSDK;
        // Makes the game service manager, which signs in (step 7).
        std::function<void()> startGameCenter;
        // Step 9.
        std::function<void()> playMusic;
        // Runs the last step (given as a block) once the first frame is drawn;
        // null runs it at once.
        std::function<void(std::function<void()>)> afterFirstFrame;
    };
    static LaunchSteps defaultLaunchSteps();
    struct QuitSteps {
        // Every sound stops and the sound device closes.
        std::function<void()> stopSound;
        // The Game Center manager stops refreshing, the service session's
        // connection and event pump end, the player cache is written out.
        std::function<void()> stopGameService;
        // The SDK's managers stop: observers, delayed work, transfers (a crash
        // report being sent stays queued for the next start).
        std::function<void()> stopServiceSDK;
        // The games are saved and the store closed; the settings are written.
        std::function<void()> saveAndCloseStore;
    };
    static QuitSteps defaultQuitSteps();

    VNHAppDelegate();
    explicit VNHAppDelegate(LaunchSteps steps, QuitSteps quitSteps = defaultQuitSteps());
    ~VNHAppDelegate() override;

    // Registers the default settings (once per process) and seeds random().
    static void initialize();
    // The delegate that launched; null before.
    static std::shared_ptr<VNHAppDelegate> appDelegate();
    // The storyboard the bundle's Info.plist names ("UIMainStoryboardFile",
    // else "Main"), made once.
    static std::shared_ptr<platform::ui::Storyboard> mainStoryboard();
    // Tests: forgets the launched delegate and the storyboard.
    static void resetForTesting();

    // The app's quit, once its screens are gone: the quit steps in order.
    void stopServices() { runQuitSteps(quitSteps_); }
    static void runQuitSteps(const QuitSteps& steps);

    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) { window_ = std::move(window); }
    std::shared_ptr<VNHMainViewController> mainViewController() const;

    // Launched, but waiting for the first frame to start the music.
    bool isLaunchPending() const { return launchPending_; }

    bool defaultsNeedSynchronizing() const { return defaultsNeedSynchronizing_; }
    void setDefaultsNeedSynchronizing(bool value) { defaultsNeedSynchronizing_ = value; }

    // Imports one handed document (any thread): a regular file within the
    // size limit that reads as a report whose game decodes is copied into the
    // documents folder under the next free "GameData[-n].vnhbugreport" name,
    // never over an existing one. A file outside the app's Inbox is only
    // read; an entry of the Inbox (links there are not followed) is removed
    // once its copy is written. Anything else is refused, untouched.
    static VNHBugReportImport importBugReportAtURL(const std::string& url);
    static VNHBugReportImport importInboxEntry(const std::string& name);
    // File URLs of the reports waiting in "Documents/Inbox".
    static std::vector<std::string> inboxBugReportURLs();
    // Whether documents handed to the app are still being imported. The
    // documents handed in one turn of the run loop (those named at the start)
    // are one hand-over: imported together with the reports waiting in the
    // Inbox (each once), and told in one alert, which names only the ones
    // refused and why.
    bool hasPendingImports() const { return pendingImports_ > 0; }
    // The number the next import takes (0: the name without a number), from
    // the bug reports that the folder holds; never the name of one of them.
    static int64_t nextBugReportNumber(const std::vector<std::string>& fileNames);
    static std::string bugReportFileNameForNumber(int64_t number);

    void expressHandleYourTurnNotification(const platform::Notification& notification);
    // What the game store tells the player (games not saved, saved again, a
    // damaged store moved aside, its file deleted or replaced while the app
    // ran): one alert with the notice's title and
    // message, which takes the place of an earlier notice still showing.
    void showStoreNotice(const platform::Notification& notification);

    // --- VNHAppDelegateServices ---
    void networkActivityIndicatorDidChange(bool visible) override;
    void handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) override;

    // --- BITRazereManagerDelegate ---
    bool respondsToSelector(std::string_view selector) const override;
    std::optional<std::string> userNameForRazereManager(BITRazereManager& manager,
                                                        BITRazereBaseManager& componentManager) override;
    // The user as reports name him: "<player id> <name> <@twitter>", or none.
    static std::optional<std::string> userNameForReports();

    // --- ApplicationDelegate ---
    bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& application,
                                                  const platform::Value& options) override;
    bool applicationOpenURL(platform::ui::Application& application, const std::string& url,
                            const std::string& sourceApplication, const platform::Value& annotation) override;
    void applicationDidBecomeActive(platform::ui::Application& application) override;
    void applicationDidEnterBackground(platform::ui::Application& application) override;
    // The game on the table is stored as it stands: what changed since its
    // last move (the tutorial's progress) stays with it.
    void applicationWillTerminate(platform::ui::Application& application) override;
    platform::ui::InterfaceOrientationMask applicationSupportedInterfaceOrientationsForWindow(
        platform::ui::Application& application, platform::ui::Window* window) override;

    std::shared_ptr<VNHAppDelegate> self();

private:
    void playLaunchMusic();

    LaunchSteps steps_;
    QuitSteps quitSteps_;
    bool launchPending_ = false;
    // Work that waits for the launch's music.
    std::vector<std::function<void()>> afterLaunch_;
    std::shared_ptr<platform::ui::Window> window_;
    bool defaultsNeedSynchronizing_ = false;
    // The first `handed` results are of the documents handed over; the rest
    // came from the Inbox.
    void importsDidFinish(const std::vector<VNHBugReportImport>& results, size_t handed);

    bool observingYourTurn_ = false;
    int pendingImports_ = 0;
    // Documents handed over in this turn of the run loop, imported together.
    std::vector<std::string> handedURLs_;
    std::weak_ptr<DWKAlert> storeNotice_;
};

// A file URL for a path ("file://" + absolute path); the path of a file URL,
// or the text itself when it is a plain path. Null for other URLs.
std::string VNHFileURLForPath(const std::string& path);
std::optional<std::string> VNHPathForFileURL(const std::string& url);
