// Application: the process's application object. It keeps the application's
// state (active, inactive, background) and tells its delegate and the default
// notification centre of every change, holds the status-bar items (network
// activity indicator, style, hidden flag), the icon badge number and the idle
// timer flag, and opens URLs with the desktop's handler.
//
// State changes: the SDL window host posts the became-active and
// will-resign-active notifications when the window gains or loses focus; the
// application follows them (state, then its delegate). becomeActive(),
// resignActive(), enterBackground(), enterForeground() and terminate() make
// the same changes by code (window minimised, start-up, tests).
//
// Quitting: closing the window (and SIGTERM, SIGINT or SIGHUP, which the
// window layer turns into the same quit) or the app's own wish asks for the
// quit with requestQuit(), which stops the main run loop (runUntilQuit
// returns, or does not run at all when the quit came first). The app's main
// then runs the
// termination path, tears its screens down while every shared service still
// lives (beginTearingDownScreens / endTearingDownScreens), stops its services
// in its own order and returns.
//
// The network activity indicator is a small spinner in a status-bar level
// window at the top left of the screen while the flag is on. The idle timer
// flag keeps the desktop's screen saver off while set (when the SDL video
// system runs). openURL hands http, https, mailto, ftp and file URLs to
// "xdg-open"; on the virtual clock (tests) or without a display nothing is
// started. A replaced opener (tests) gets every URL that has a scheme.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class ActivityIndicatorView;
class Application;

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotificationName = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotificationName = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
// Posted before the status bar takes a new height (an in-call bar); the new
// frame is under kApplicationStatusBarFrameUserInfoKey as x, y, width, height.
inline constexpr const char* kApplicationWillChangeStatusBarFrameNotification =
    "UIApplicationWillChangeStatusBarFrameNotification";
inline constexpr const char* kApplicationStatusBarFrameUserInfoKey = "UIApplicationStatusBarFrameUserInfoKey";
// Posts the will-change notification, then gives the main screen's status bar the height.
void changeStatusBarHeight(double height);
Rect statusBarFrameFromUserInfo(const Value& userInfo);

// Values as the phone platform numbers them.
enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const Value& options) {
        (void)application, (void)options;
        return true;
    }
    virtual void applicationDidBecomeActive(Application& application) { (void)application; }
    virtual void applicationWillResignActive(Application& application) { (void)application; }
    virtual void applicationDidEnterBackground(Application& application) { (void)application; }
    virtual void applicationWillEnterForeground(Application& application) { (void)application; }
    virtual void applicationWillTerminate(Application& application) { (void)application; }
    virtual void applicationDidReceiveMemoryWarning(Application& application) { (void)application; }
    virtual bool applicationOpenURL(Application& application, const std::string& url,
                                    const std::string& sourceApplication, const Value& annotation) {
        (void)application, (void)url, (void)sourceApplication, (void)annotation;
        return false;
    }
    virtual InterfaceOrientationMask applicationSupportedInterfaceOrientationsForWindow(Application& application,
                                                                                       Window* window) {
        (void)application, (void)window;
        return InterfaceOrientationMasks::AllButUpsideDown;
    }
};

class Application {
public:
    using URLOpener = std::function<bool(const std::string& url)>;

    static Application& sharedApplication();

    // The application keeps its delegate for the life of the process.
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    ApplicationState applicationState() const { return state_; }

    // --- Life cycle ---
    // The delegate's didFinishLaunching, then the notification; returns the
    // delegate's answer.
    bool finishLaunching(const Value& options = Value());
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    // What a running app goes through when it ends: it resigns active, enters
    // the background, then terminates (each step telling the delegate and
    // posting its notification, as above).
    void runTerminationPath();
    void receiveMemoryWarning();
    // A document handed to the app: the delegate's openURL answer.
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = "");

    // --- Status bar ---
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool visible);
    // The indicator's view while shown (tests).
    std::shared_ptr<ActivityIndicatorView> networkActivityIndicatorView() const;
    StatusBarStyle statusBarStyle() const { return Screen::mainScreen().statusBarStyle(); }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    bool isStatusBarHidden() const { return Screen::mainScreen().isStatusBarHidden(); }
    void setStatusBarHidden(bool hidden, bool animated = false);
    Rect statusBarFrame() const { return Screen::mainScreen().statusBarFrame(); }

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long number) { badge_ = number; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);

    // --- URLs ---
    bool canOpenURL(const std::string& url) const;
    // False for URLs nobody handles (logged).
    bool openURL(const std::string& url);
    // Replaces what opens URLs (tests record them); null restores xdg-open.
    void setURLOpener(URLOpener opener);
    // Every URL given to openURL, oldest first (tests).
    const std::vector<std::string>& openedURLs() const { return opened_; }

    // --- Quitting ---
    // Asks the app to quit with the exit status: stops the main run loop.
    void requestQuit(int status = 0);
    int quitStatus() const { return quitStatus_; }
    bool isQuitRequested() const { return quitRequested_; }
    // Runs the main run loop until the quit is asked for; returns at once
    // when it was asked for already (while the app launched, when the run
    // loop ran only for a moment and its stop would be lost).
    void runUntilQuit();
    // Ends every screen at once, while the run loop, the notification centre
    // and the app's services still live. From here on nothing animates and no
    // animation or transition completion runs (AnimationEngine::stop); a touch
    // in progress is dropped; alerts and panels close; the screen reader lets
    // go of its focus and posts; each window's root controller, and what it
    // presents, is let go; the windows are hidden and emptied. Until
    // endTearingDownScreens(), posts from the main thread to the default
    // notification centre reach nobody. In between, the app lets go of the
    // screens it keeps itself.
    void beginTearingDownScreens();
    // Empties the windows once more and drops the main run loop's pending
    // timers, delayed calls and blocks (they hold screens too), then lets posts
    // through again. Animation stays stopped.
    void endTearingDownScreens();
    bool isTearingDownScreens() const { return tearingDown_; }

    // --- Windows ---
    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;
    InterfaceOrientationMask supportedInterfaceOrientationsForWindow(Window* window);

    // Back to a fresh, active application without a delegate (tests).
    void resetForTesting();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

private:
    Application();
    void didBecomeActive();
    void willResignActive();

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool networkIndicator_ = false;
    std::shared_ptr<Window> indicatorWindow_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
    long badge_ = 0;
    bool idleTimerDisabled_ = false;
    URLOpener opener_;
    std::vector<std::string> opened_;
    int quitStatus_ = 0;
    bool quitRequested_ = false;
    bool tearingDown_ = false;
};

}  // namespace platform::ui
