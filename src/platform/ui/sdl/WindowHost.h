// The desktop window the app shows its screen in, or, headless, no window at all.
//
// With a display, SDL2 opens a window that shows the main screen's pixels
// (640 × 1136 for the default profile) scaled to fit, letterboxed. A repeating
// timer on the main run loop pumps SDL's events and draws a frame when something
// changed or an animation runs (a slow one at the rate it asks for); nothing is
// presented otherwise. A frame is drawn into the window's own pixels, which SDL
// shares with the display server, and only the parts that changed are sent;
// without such pixels (a driver that has none) it goes through a renderer.
//
// Input: the left mouse button (and a finger, which SDL turns into mouse events)
// becomes the kit's single touch through Window::sendTouch, in screen points.
// The mouse wheel and a touchpad's two-finger scroll go to the scroll views
// under the pointer (Window::sendScrollWheel): whole notches of a wheel glide,
// a touchpad's fractional steps move the content with the fingers.
// Window focus becomes the application's activity: gaining it posts
// kApplicationDidBecomeActiveNotification, losing it cancels a touch in progress
// and posts kApplicationWillResignActiveNotification (on the default centre,
// object null). A window minimised or hidden sends the application to the
// background; restored or shown again, it comes back to the foreground.
// Closing the window asks the application to quit (Application::requestQuit,
// which stops the main run loop), after one log line that says why; so do
// SIGTERM, SIGINT and SIGHUP (the terminal the game was started from closed)
// while the window is open (see
// takeQuitSignals), and the window destroyed from outside or the connection
// to the X server lost (X11Connection), which would otherwise end the process
// at once. The first cause is the quit's; each other one that comes while
// the app quits (another signal, the X server gone with a logout) adds a line
// of its own: until the window has gone, or, for a signal, until the process
// exits. Once the connection is lost,
// before the window's end or inside it, the end leaves SDL's video system as
// it is: its calls would only meet the dead connection.
//
// The window opens only on the display the environment names ($DISPLAY,
// $WAYLAND_DISPLAY) or with the driver $SDL_VIDEODRIVER names; without
// either, or when nothing answers there, create() fails and says which. A
// display that takes the connection and then never answers (a hung X server,
// a dead ssh forwarding), or an X server that goes away while the window
// opens, would leave SDL waiting for good or Xlib ending the process with its
// own words: with a WindowOpeningLimit the opening is given up instead. A
// display that answers late (a busy machine) is waited for (DisplayProbe).
//
// Headless, the same timer draws frames into the offscreen screen only; tests
// and screenshots read it through compositor().
//
// Main thread only; one host at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/render/ScreenCompositor.h"

namespace platform::ui::sdl {

inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";

struct WindowHostOptions {
    bool headless = false;
    std::string title = "Expeditions";
    // Initial window size in pixels; 0 picks a size that fits the display.
    int windowWidth = 0;
    int windowHeight = 0;
    // Seconds between pumps of the event queue (and frames at most).
    double frameInterval = 1.0 / 60.0;
    // Start the timer on the main run loop (tests pump by hand instead).
    bool startTimer = true;
};

// How far a window's opening may go before it is given up.
struct WindowOpeningLimit {
    // Seconds the display may answer nothing while the window opens (it is
    // asked whether it answers at all once the opening takes a while); 0: as
    // long as it takes.
    double silence = 0;
    // Seconds a display that answers, however late, has to let the window
    // open; 0: as long as it answers.
    double longest = 0;
    // Told why the opening is given up (the display answered nothing in
    // time, or did not let the window open in the longest time; the X server
    // went away meanwhile), on whichever thread found it, while the main
    // thread may be stuck inside SDL. The process then ends with status 1:
    // before its window a start has nothing to save.
    std::function<void(const std::string& why)> givenUp;
};

class WindowHost {
public:
    // Opens the window (or, headless, only the offscreen screen). Null with an
    // error text when SDL cannot open one.
    static std::unique_ptr<WindowHost> create(const WindowHostOptions& options, std::string* error = nullptr,
                                              const WindowOpeningLimit& limit = {});

    // SIGTERM, SIGINT and SIGHUP, each unless the process was started to
    // ignore it (nohup; a job a shell starts in the background ignores
    // SIGINT). While a window is open they ask the app to quit as closing it
    // does (noted by the handler, answered by the next pump); once the window
    // has closed for the app's quit they change nothing (the app ends as it
    // was ending, with its status) and are named as the process exits; at
    // any other time they end the process
    // at once, by the signal, after `beforeEnding`
    // (async-signal-safe; may be null) while no window has opened yet. The
    // app calls this first thing in main; opening a window calls it when
    // nobody has (SDL's own handlers of SIGTERM and SIGINT stay off: they
    // would only note a quit that nothing answers before the window).
    static void takeQuitSignals(void (*beforeEnding)() = nullptr);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool isHeadless() const { return headless_; }
    render::ScreenCompositor& compositor() { return compositor_; }

    // Handles every queued SDL event (nothing headless). Returns how many.
    int pumpEvents();
    // Draws and presents a frame when needed (or forced). True when presented.
    bool presentFrame(bool force = false);
    // One tick of the timer: pump, then present.
    void tick();
    // Frames presented so far (tests).
    uint64_t presentedFrames() const { return presented_; }
    // When the last frame was presented, in seconds of CLOCK_MONOTONIC (the
    // start-up benchmark); 0 before the first.
    double lastFrameTime() const { return lastFrameTime_; }
    // Runs the work on the main run loop once the next frame is on screen, in
    // the order given (the app starts what its first frame does not need so).
    void afterNextFrame(std::function<void()> work);

    // Whether the window has input focus (the app is active).
    bool isActive() const { return active_; }
    // Window pixel -> screen point, through the letterboxing (tests and input).
    Point screenPointForWindowPixel(int x, int y) const;

    // The host handles one SDL event (an SDL_Event).
    void handleEvent(const void* sdlEvent);

    // Synthetic input through SDL's own queue, as the window system would send
    // it (tests, demos): a mouse button press, motion with the button held, or
    // release at a window position; focus gained or lost. Handled by the next
    // pumpEvents(). False headless or when SDL refuses the event.
    enum class MouseAction { Press, Drag, Release };
    bool pushMouseEvent(MouseAction action, int x, int y);
    // A turn of the wheel at a window position, in SDL's units: notches, or
    // fractions of them from a touchpad; y > 0 away from the user (the
    // content moves down), x > 0 to the right.
    bool pushWheelEvent(int x, int y, float stepsX, float stepsY);
    // Typed text (UTF-8, as an input method hands it over).
    bool pushTextInput(const std::string& text);
    bool pushFocusEvent(bool gained);
    enum class WindowChange { Minimized, Restored, Hidden, Shown };
    bool pushWindowChange(WindowChange change);

private:
    WindowHost(const WindowHostOptions& options);
    bool open(std::string* error, const WindowOpeningLimit& limit);
    bool presentIntoWindowSurface(bool force);
    void setActive(bool active);
    void framePresented();
    bool pushWindowEvent(uint8_t windowEvent);
    // The first cause logs why (one line) and, when `quit`, asks the
    // application to quit; each later one adds a line of its own.
    void quitFor(const std::string& why, bool quit = true);
    // The quit signals and the X server's doings noted since the last look.
    void nameCauses(bool quit);
    // The window and the video system go (the host's end).
    void closeWindow();

    WindowHostOptions options_;
    bool headless_;
    render::ScreenCompositor compositor_;
    struct Sdl;
    std::unique_ptr<Sdl> sdl_;
    platform::TimerRef timer_;
    bool active_ = false;
    bool touchDown_ = false;
    bool exposed_ = true;
    bool quitting_ = false;  // asked to quit (the window closed or lost, a signal)
    std::vector<std::string> causesNamed_;
    int signalsNamed_ = 0;   // of the first and the later quit signal
    uint64_t presented_ = 0;
    double lastFrameTime_ = 0;
    std::vector<std::function<void()>> afterNextFrame_;
};

}  // namespace platform::ui::sdl
