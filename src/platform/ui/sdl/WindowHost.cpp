#include "platform/ui/sdl/WindowHost.h"

#include <SDL.h>
#include <cairo.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/DisplayProbe.h"
#include "platform/ui/sdl/KeyboardEvents.h"
#include "platform/ui/sdl/X11Connection.h"

namespace platform::ui::sdl {

namespace {

// The quit signals. Before a window opens they end the process at once;
// while it is open they are noted here and answered by its pump on the main
// thread; once it has closed for the app's quit they are only noted: the app
// is ending already, and its saving must not be cut short (a logout sends
// more than one, and takes the X server away meanwhile).
enum QuitSignalMode : int { EndAtOnce, NoteForWindow, NoteWhileEnding };
std::atomic<int> quitSignalMode{EndAtOnce};
// The first quit signal since the window opened, and a later one of another
// kind: the log names the first cause first, whatever comes after it.
std::atomic<int> firstQuitSignal{0};
std::atomic<int> laterQuitSignal{0};
std::atomic<void (*)()> beforeEndingBySignal{nullptr};
std::atomic<bool> quitSignalsTaken{false};

void onQuitSignal(int signo) {
    if (quitSignalMode.load() == EndAtOnce) {
        if (auto tidy = beforeEndingBySignal.load()) tidy();
        // As if there had been no handler: delivered once this one returns.
        ::signal(signo, SIG_DFL);
        ::raise(signo);
        return;
    }
    int first = 0;
    if (firstQuitSignal.compare_exchange_strong(first, signo) || first == signo) return;
    int later = 0;
    laterQuitSignal.compare_exchange_strong(later, signo);
}

constexpr const char* kWindowClosed = "the window was closed";

std::string quitSignalCause(int signo) {
    return signo == SIGHUP   ? "SIGHUP (the terminal closed)"
           : signo == SIGINT ? "SIGINT (interrupted, as Ctrl-C does)"
                             : "SIGTERM (asked to end)";
}

// How many of the first and the later quit signal the window's host had named
// when the window went for the quit (main thread).
int signalsNamedAtTheWindowsEnd = 0;

// A quit signal taken once the window had gone for the quit is named as the
// process ends: a logout's signal may reach a thread that a busy machine runs
// only then, and the log is to say it was asked to end.
void nameQuitSignalsOfTheEnd() {
    if (quitSignalMode.load() != NoteWhileEnding) return;
    if (const int signo = firstQuitSignal; signo && signalsNamedAtTheWindowsEnd < 1)
        platform::logf("WindowHost: %@, too, while quitting", quitSignalCause(signo));
    if (const int signo = laterQuitSignal; signo && signalsNamedAtTheWindowsEnd < 2)
        platform::logf("WindowHost: %@, too, while quitting", quitSignalCause(signo));
}

// The window's opening, given up when the display answers nothing for the
// time allowed, or nothing opens within the longest time, or the X server
// goes away meanwhile. A thread of its own waits; the display counts as
// answering while the opening thread runs now and then (woken by answers, or
// at work on a busy machine), or while it answers a question of the watcher's
// own (DisplayProbe): a display that answers late is waited for. Either ends the process, once; a main thread
// that finishes the opening too late waits for that end rather than go on
// without its window.
class OpeningBound {
public:
    OpeningBound(const WindowOpeningLimit& limit, std::string waitingFor, std::vector<DisplayAddress> displays)
        : waitingFor_(std::move(waitingFor)), givenUp_(limit.givenUp) {
        current_ = this;
        if (limit.silence <= 0) return;
        const long opener = ::syscall(SYS_gettid);
        watcher_ = platform::startThread([this, limit, opener, displays = std::move(displays)] {
            using Clock = std::chrono::steady_clock;
            const auto seconds = [](double s) {
                return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
            };
            const auto start = Clock::now();
            const auto longest = limit.longest > limit.silence ? start + seconds(limit.longest) : Clock::time_point::max();
            // The last moment the display was heard from; the opening's start at first.
            auto heard = start;
            long turns = timesScheduled(opener);
            std::unique_lock lock(mutex_);
            for (;;) {
                const auto next = std::min({Clock::now() + seconds(kProbePace), heard + seconds(limit.silence), longest});
                if (changed_.wait_until(lock, next, [this] { return state_ != Opening; })) return;
                // The opening thread ran since the last look: it was answered
                // (each answer wakes it), or works on its own (on a busy
                // machine, slowly). A silent display leaves it asleep.
                const long seen = timesScheduled(opener);
                const bool ran = seen != turns;
                turns = seen;
                auto now = Clock::now();
                if (ran) heard = now;
                if (now >= longest)
                    giveUp(lock, "the display at " + waitingFor_ + " answers, but has not let the window open within " +
                                     secondsText(limit.longest) + " s");
                const auto silentFrom = heard + seconds(limit.silence);
                if (now >= silentFrom)
                    giveUp(lock, "no display answers at " + waitingFor_ + " within " + secondsText(limit.silence) + " s");
                if (ran || displays.empty()) continue;
                // Else the display itself is asked, for as long as its silence may last.
                lock.unlock();
                const bool answered =
                    anyDisplayAnswers(displays, std::chrono::duration<double>(silentFrom - now).count(), settled_);
                lock.lock();
                if (answered) heard = Clock::now();
            }
        });
    }
    ~OpeningBound() {
        std::unique_lock lock(mutex_);
        if (state_ == GivenUp) waitForTheEnd(lock);
        state_ = Opened;
        settled_ = true;
        lock.unlock();
        changed_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        current_ = nullptr;
    }
    OpeningBound(const OpeningBound&) = delete;
    OpeningBound& operator=(const OpeningBound&) = delete;

    // The X connection broke inside the opening (Xlib's handler, on the main thread).
    static void connectionLost() {
        if (!current_) return;
        std::unique_lock lock(current_->mutex_);
        current_->giveUp(lock, "the X server at " + current_->waitingFor_ + " went away while the window opened");
    }

private:
    enum State { Opening, Opened, GivenUp };

    // Seconds between questions to a display that keeps the window waiting:
    // a window that opens at once never asks.
    static constexpr double kProbePace = 1.0;

    // How many times the thread has been given a processor so far; -1 when unknown.
    static long timesScheduled(long thread) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", thread);
        std::FILE* file = std::fopen(path, "re");
        if (!file) return -1;
        unsigned long long ran = 0, waited = 0;
        long times = -1;
        if (std::fscanf(file, "%llu %llu %ld", &ran, &waited, &times) != 3) times = -1;
        std::fclose(file);
        return times;
    }

    static std::string secondsText(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", seconds);
        return text;
    }

    [[noreturn]] void giveUp(std::unique_lock<std::mutex>& lock, const std::string& why) {
        if (state_ != Opening) waitForTheEnd(lock);
        state_ = GivenUp;
        lock.unlock();
        if (givenUp_) {
            givenUp_(why);
        } else {
            platform::logf("WindowHost: %@; no window", why);
        }
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Another thread is ending the process.
    [[noreturn]] static void waitForTheEnd(std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        for (;;) ::pause();
    }

    static inline OpeningBound* current_ = nullptr;
    std::string waitingFor_;
    std::function<void(const std::string&)> givenUp_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = Opening;
    std::atomic<bool> settled_{false};  // a question to the display is no longer wanted
    std::thread watcher_;
};

void installQuitSignals() {
    if (quitSignalsTaken.exchange(true)) return;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signo, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) ||
            previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction quit {};
        quit.sa_handler = &onQuitSignal;
        quit.sa_flags = SA_RESTART;
        // One handler at a time, each run to its end before the next: the
        // first taken is the first noted.
        sigemptyset(&quit.sa_mask);
        for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit.sa_mask, other);
        ::sigaction(signo, &quit, nullptr);
    }
}

// A watcher of a connection the server took away while the video system
// ended: kept until the process ends (see Sdl::abandoned), held here so that
// it is kept on purpose rather than lost (and the store not optimised away).
[[gnu::used]] X11Connection* abandonedConnection = nullptr;

}  // namespace

void WindowHost::takeQuitSignals(void (*beforeEnding)()) {
    beforeEndingBySignal = beforeEnding;
    installQuitSignals();
}

struct WindowHost::Sdl {
    SDL_Window* window = nullptr;
    // Frames go into the window's own pixels (the surface SDL shares with
    // the display server) when it has them; else through a renderer.
    bool drawsIntoWindowSurface = false;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    // The scaled picture, when the window's pixels are of another format.
    cairo_surface_t* staging = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // Until the video system is gone: its own X calls may meet a lost window.
    std::unique_ptr<X11Connection> x11;
    bool closed = false;
    // The X server turned out gone while the video system ended: what is
    // left of it stays as it is until the process ends.
    bool abandoned = false;

    // Ends the video system, the window with it. A server gone before or
    // inside the end leaves the rest undone: every call would only meet the
    // dead connection, where SDL waits for the window's unmapping for good
    // and Xlib's answer on SDL's second connection ends the process with
    // status 1, before the quit has saved anything.
    void close() {
        closed = true;
        if (staging) cairo_surface_destroy(staging);
        staging = nullptr;
        if (x11) {
            abandoned = !x11->runUnlessLost(&endVideo, this);
        } else {
            endVideo(this);
        }
        window = nullptr;
        renderer = nullptr;
        texture = nullptr;
        // Kept while abandoned: it still notes what the calls made meet.
        if (!abandoned) x11.reset();
    }
    ~Sdl() {
        if (!closed) close();
        if (abandoned) abandonedConnection = x11.release();
    }

    // Calls into C only, and nothing to destroy: a lost connection leaves it
    // by a jump (X11Connection::runUnlessLost).
    static void endVideo(void* data) {
        auto* sdl = static_cast<Sdl*>(data);
        // A server gone meanwhile is found here, before SDL waits on it.
        if (sdl->x11) sdl->x11->settle();
        if (sdl->texture) SDL_DestroyTexture(sdl->texture);
        if (sdl->renderer) SDL_DestroyRenderer(sdl->renderer);
        if (sdl->window) SDL_DestroyWindow(sdl->window);
        if (sdl->x11) sdl->x11->settle();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

namespace {

// Where the screen picture lies in an area of the given size: scaled to fit,
// centred (letterboxed).
SDL_Rect fitRect(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
    const double f = std::min(double(areaWidth) / pictureWidth, double(areaHeight) / pictureHeight);
    const int w = std::max(1, static_cast<int>(std::lround(pictureWidth * f)));
    const int h = std::max(1, static_cast<int>(std::lround(pictureHeight * f)));
    return SDL_Rect{(areaWidth - w) / 2, (areaHeight - h) / 2, w, h};
}

}  // namespace

WindowHost::WindowHost(const WindowHostOptions& options) : options_(options), headless_(options.headless) {}

WindowHost::~WindowHost() {
    if (timer_) timer_->invalidate();
    if (sdl_) closeWindow();
}

void WindowHost::closeWindow() {
    Pasteboard::setSystemWriter(nullptr);
    // The window goes because the app quits (or its host goes): what comes
    // now is named as a cause beside the quit's own, and asks for nothing.
    // Signals and a loss that came while the app quit without pumping (its
    // saving, its screens' end), then a loss the window's end found.
    quitting_ = true;
    nameCauses(false);
    sdl_->close();
    nameCauses(false);
    // A window that had opened, gone for the app's quit: the app ends as it
    // was ending, whatever signal comes.
    if (quitSignalMode != EndAtOnce && Application::sharedApplication().isQuitRequested()) {
        signalsNamedAtTheWindowsEnd = signalsNamed_;
        quitSignalMode = NoteWhileEnding;
        static const bool named = std::atexit(nameQuitSignalsOfTheEnd) == 0;
        (void)named;
    } else {
        quitSignalMode = EndAtOnce;
        firstQuitSignal = 0;
        laterQuitSignal = 0;
    }
    sdl_.reset();
}

std::unique_ptr<WindowHost> WindowHost::create(const WindowHostOptions& options, std::string* error,
                                               const WindowOpeningLimit& limit) {
    std::unique_ptr<WindowHost> host(new WindowHost(options));
    if (!host->headless_ && !host->open(error, limit)) return nullptr;
    if (host->headless_) host->active_ = true;
    if (options.startTimer) {
        WindowHost* raw = host.get();  // the host invalidates the timer before it goes
        host->timer_ = platform::RunLoop::main().scheduleTimer(options.frameInterval > 0 ? options.frameInterval
                                                                                          : 1.0 / 60.0,
                                                               true, [raw](platform::Timer&) { raw->tick(); });
    }
    return host;
}

bool WindowHost::open(std::string* error, const WindowOpeningLimit& limit) {
    bool onX11 = false;
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        if (onX11) X11Connection::stopCatchingLossWhileOpening();
        return false;
    };
    // Only the display the environment names (or the driver $SDL_VIDEODRIVER
    // names): SDL would otherwise go on to drivers that draw nowhere, and the
    // game would run unseen.
    std::string displays, drivers;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
            const char* value = std::getenv(variable);
            if (!value || !*value) continue;
            drivers += std::string(drivers.empty() ? "" : ",") + driver;
            displays += std::string(displays.empty() ? "" : " or ") + variable + "=" + value;
        }
        if (drivers.empty()) {
            if (error) *error = "no display is named (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    installQuitSignals();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string videoDriver = chosen && *chosen ? chosen : "";
    onX11 = videoDriver.empty() ? displays.find("DISPLAY=") == 0 : videoDriver == "x11";
    OpeningBound bound(limit, displays.empty() ? "the display of " + videoDriver : displays,
                       displayAddressesForDrivers(videoDriver.empty() ? drivers : videoDriver));
    if (onX11) X11Connection::catchLossWhileOpening(&OpeningBound::connectionLost);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(displays.empty() ? std::string("SDL's video driver ") + chosen + " did not start (" + SDL_GetError() + ")"
                                     : "no display answers at " + displays);
    sdl_ = std::make_unique<Sdl>();
    // Copied text reaches the desktop's clipboard while the window is open.
    Pasteboard::setSystemWriter([](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
    const int pictureWidth = compositor_.pixelWidth();
    const int pictureHeight = compositor_.pixelHeight();

    int width = options_.windowWidth, height = options_.windowHeight;
    if (width <= 0 || height <= 0) {
        // As tall as the desktop allows (at most the picture's own size).
        SDL_Rect usable{0, 0, pictureWidth, pictureHeight};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, pictureWidth, pictureHeight};
        height = std::clamp(usable.h - 60, 200, pictureHeight);
        width = std::max(1, height * pictureWidth / pictureHeight);
    }
    sdl_->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl_->window) return fail(std::string("SDL could not make the window (") + SDL_GetError() + ")");
    // A frame changes a few small parts of the picture (a card, a pulsing
    // hint): copied into the window's own pixels, only those parts go to the
    // display. A renderer would draw the whole window again for every frame,
    // which without a graphics card (Mesa's software GL) costs most of a
    // core while a hint pulses. The environment may still ask for SDL's
    // texture framebuffer.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (SDL_GetWindowSurface(sdl_->window)) {
        sdl_->drawsIntoWindowSurface = true;
    } else {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        sdl_->renderer = SDL_CreateRenderer(sdl_->window, -1, 0);
        if (!sdl_->renderer) sdl_->renderer = SDL_CreateRenderer(sdl_->window, -1, SDL_RENDERER_SOFTWARE);
        if (!sdl_->renderer) return fail(std::string("SDL could not draw into the window (") + SDL_GetError() + ")");
    }
    sdl_->x11 = X11Connection::watch(sdl_->window);
    if (onX11 && !sdl_->x11) X11Connection::stopCatchingLossWhileOpening();
    // The start has its window: from here on a quit signal is the window's quit.
    beforeEndingBySignal = nullptr;
    firstQuitSignal = 0;
    laterQuitSignal = 0;
    quitSignalMode = NoteForWindow;
    exposed_ = true;
    return true;
}

Point WindowHost::screenPointForWindowPixel(int x, int y) const {
    const double scale = Screen::mainScreen().scale();
    const int pictureWidth = compositor_.pixelWidth();
    const int pictureHeight = compositor_.pixelHeight();
    if (!sdl_ || !sdl_->window) return {x / scale, y / scale};
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl_->window, &width, &height);
    if (width <= 0 || height <= 0) return {x / scale, y / scale};
    const SDL_Rect area = fitRect(width, height, pictureWidth, pictureHeight);
    const double px = (x - area.x) * double(pictureWidth) / area.w;
    const double py = (y - area.y) * double(pictureHeight) / area.h;
    return {px / scale, py / scale};
}

void WindowHost::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (!active && touchDown_) {
        // A touch cannot survive losing the window.
        touchDown_ = false;
        Window::sendTouch(TouchPhase::Cancelled, Point{});
    }
    platform::NotificationCenter::defaultCenter().post(
        active ? kApplicationDidBecomeActiveNotification : kApplicationWillResignActiveNotification);
}

void WindowHost::handleEvent(const void* sdlEvent) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type) {
    case SDL_QUIT:
        // The window closed: the quit every other way out takes too.
        quitFor(kWindowClosed);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            setActive(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            setActive(false);
            break;
        // A window minimised or hidden is the desktop's way of sending the app
        // to the background; it has lost the focus on the way.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            setActive(false);
            Application::sharedApplication().enterBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            Application::sharedApplication().enterForeground();
            exposed_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            exposed_ = true;
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            if (!active_) setActive(true);  // a click into the window activates it
            touchDown_ = true;
            Window::sendTouch(TouchPhase::Began, screenPointForWindowPixel(event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        if (touchDown_) {
            Window::sendTouch(TouchPhase::Moved, screenPointForWindowPixel(event.motion.x, event.motion.y));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && touchDown_) {
            touchDown_ = false;
            Window::sendTouch(TouchPhase::Ended, screenPointForWindowPixel(event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEWHEEL: {
        float x = event.wheel.preciseX, y = event.wheel.preciseY;
        if (x == 0 && y == 0) x = float(event.wheel.x), y = float(event.wheel.y);
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
        // A wheel turns in whole notches; a touchpad sends fractions of one.
        const bool continuous = x != std::trunc(x) || y != std::trunc(y);
        // Away from the user brings the content's top into view: the offset goes down.
        Window::sendScrollWheel(screenPointForWindowPixel(event.wheel.mouseX, event.wheel.mouseY), Point{x, -y},
                                continuous);
        break;
    }
    default:
        // Typed text and editing keys go to the focused text input.
        sdl::handleKeyboardEvent(&event);
        break;
    }
}

int WindowHost::pumpEvents() {
    if (headless_ || !sdl_) return 0;
    int count = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handleEvent(&event);
        ++count;
    }
    // A quit signal (the terminal closed among them), the window destroyed
    // from outside or the X server gone: the same quit as a closed window's,
    // which saves what there is.
    nameCauses(true);
    return count;
}

void WindowHost::nameCauses(bool quit) {
    // The first signal first, whatever came after it.
    if (const int signo = firstQuitSignal; signo && signalsNamed_ < 1) {
        signalsNamed_ = 1;
        quitFor(quitSignalCause(signo), quit);
    }
    if (const int signo = laterQuitSignal; signo && signalsNamed_ < 2) {
        signalsNamed_ = 2;
        quitFor(quitSignalCause(signo), quit);
    }
    std::string why;
    if (sdl_ && sdl_->x11 && sdl_->x11->takeLoss(&why)) quitFor(why, quit);
}

void WindowHost::quitFor(const std::string& why, bool quit) {
    // Each cause once, the first as the quit's own: an operator who ends the
    // app from a script or a service manager sees in the log that it was
    // asked to, and a logout (signals, the X server gone) says all it did.
    if (std::find(causesNamed_.begin(), causesNamed_.end(), why) != causesNamed_.end()) return;
    causesNamed_.push_back(why);
    if (quitting_) {
        platform::logf("WindowHost: %@, too, while quitting", why);
        return;
    }
    quitting_ = true;
    platform::logf("WindowHost: %@; %@", why,
                   why == kWindowClosed ? std::string("quitting") : std::string("quitting as a closed window quits"));
    if (quit) Application::sharedApplication().requestQuit(0);
}

bool WindowHost::presentFrame(bool force) {
    const bool changed = compositor_.drawFrame(force);
    if (headless_ || !sdl_) {
        if (changed) framePresented();
        return changed;
    }
    if (!changed && !exposed_ && !force) return false;
    if (sdl_->drawsIntoWindowSurface) {
        if (!presentIntoWindowSurface(force)) return false;
        exposed_ = false;
        framePresented();
        return true;
    }

    cairo_surface_t* surface = compositor_.surface();
    const int width = compositor_.pixelWidth(), height = compositor_.pixelHeight();
    bool fullUpload = force || exposed_ || compositor_.lastStats().fullRedraw;
    if (!sdl_->texture || sdl_->textureWidth != width || sdl_->textureHeight != height) {
        if (sdl_->texture) SDL_DestroyTexture(sdl_->texture);
        // cairo's ARGB32 is SDL's ARGB8888 on every byte order.
        sdl_->texture =
            SDL_CreateTexture(sdl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!sdl_->texture) {
            platform::log(std::string("SDL_CreateTexture error:") + SDL_GetError());
            return false;
        }
        sdl_->textureWidth = width;
        sdl_->textureHeight = height;
        fullUpload = true;
    }
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (fullUpload) {
        SDL_UpdateTexture(sdl_->texture, nullptr, pixels, stride);
    } else {
        for (const Rect& d : compositor_.lastStats().damage) {
            const int x0 = std::clamp(static_cast<int>(std::floor(d.minX())), 0, width);
            const int y0 = std::clamp(static_cast<int>(std::floor(d.minY())), 0, height);
            const int x1 = std::clamp(static_cast<int>(std::ceil(d.maxX())), 0, width);
            const int y1 = std::clamp(static_cast<int>(std::ceil(d.maxY())), 0, height);
            if (x1 <= x0 || y1 <= y0) continue;
            const SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
            SDL_UpdateTexture(sdl_->texture, &rect, pixels + static_cast<size_t>(y0) * stride + x0 * 4, stride);
        }
    }
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(sdl_->renderer, &outputWidth, &outputHeight);
    const SDL_Rect target = fitRect(outputWidth, outputHeight, width, height);
    SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer);
    SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, &target);
    SDL_RenderPresent(sdl_->renderer);
    exposed_ = false;
    framePresented();
    return true;
}

bool WindowHost::presentIntoWindowSurface(bool force) {
    SDL_Surface* window = SDL_GetWindowSurface(sdl_->window);
    if (!window || window->w <= 0 || window->h <= 0) return false;
    cairo_surface_t* picture = compositor_.surface();
    cairo_surface_flush(picture);
    const int width = compositor_.pixelWidth(), height = compositor_.pixelHeight();
    // The window's pixels are lost when it was covered, resized or made anew.
    const bool resized = window->w != sdl_->surfaceWidth || window->h != sdl_->surfaceHeight;
    const bool whole = force || exposed_ || resized || compositor_.lastStats().fullRedraw;
    sdl_->surfaceWidth = window->w;
    sdl_->surfaceHeight = window->h;
    const SDL_Rect area = fitRect(window->w, window->h, width, height);
    const double fx = double(area.w) / width, fy = double(area.h) / height;

    std::vector<SDL_Rect> rects;
    if (whole) {
        rects.push_back(SDL_Rect{0, 0, window->w, window->h});
    } else {
        for (const Rect& d : compositor_.lastStats().damage) {
            // A pixel more on each side: the scaled picture's edge pixels mix
            // in their neighbours.
            const int x0 = std::clamp(area.x + int(std::floor(d.minX() * fx)) - 1, area.x, area.x + area.w);
            const int y0 = std::clamp(area.y + int(std::floor(d.minY() * fy)) - 1, area.y, area.y + area.h);
            const int x1 = std::clamp(area.x + int(std::ceil(d.maxX() * fx)) + 1, area.x, area.x + area.w);
            const int y1 = std::clamp(area.y + int(std::ceil(d.maxY() * fy)) + 1, area.y, area.y + area.h);
            if (x1 > x0 && y1 > y0) rects.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
        }
        if (rects.empty()) return false;
    }

    // cairo's RGB24 is SDL's XRGB8888 (and ARGB8888) on every byte order:
    // such pixels are drawn into at once; any other kind through a copy.
    const bool sameLayout = window->format->BytesPerPixel == 4 && (window->format->format == SDL_PIXELFORMAT_RGB888 ||
                                                                   window->format->format == SDL_PIXELFORMAT_ARGB8888);
    if (SDL_MUSTLOCK(window) && SDL_LockSurface(window) != 0) return false;
    cairo_surface_t* target = nullptr;
    if (sameLayout) {
        target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(window->pixels), CAIRO_FORMAT_RGB24,
                                                     window->w, window->h, window->pitch);
    } else {
        if (!sdl_->staging || cairo_image_surface_get_width(sdl_->staging) != window->w ||
            cairo_image_surface_get_height(sdl_->staging) != window->h) {
            if (sdl_->staging) cairo_surface_destroy(sdl_->staging);
            sdl_->staging = cairo_image_surface_create(CAIRO_FORMAT_RGB24, window->w, window->h);
        }
        target = cairo_surface_reference(sdl_->staging);
    }
    cairo_t* cr = cairo_create(target);
    for (const SDL_Rect& r : rects) {
        cairo_save(cr);
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);  // the letterbox
        cairo_paint(cr);
        cairo_translate(cr, area.x, area.y);
        cairo_scale(cr, fx, fy);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (!sameLayout) {
        SDL_Surface* staged = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(sdl_->staging), window->w, window->h, 32,
            cairo_image_surface_get_stride(sdl_->staging), SDL_PIXELFORMAT_RGB888);
        if (SDL_MUSTLOCK(window)) SDL_UnlockSurface(window);
        if (!staged) return false;
        for (SDL_Rect r : rects) {
            SDL_Rect to = r;
            SDL_BlitSurface(staged, &r, window, &to);
        }
        SDL_FreeSurface(staged);
    } else if (SDL_MUSTLOCK(window)) {
        SDL_UnlockSurface(window);
    }
    return SDL_UpdateWindowSurfaceRects(sdl_->window, rects.data(), int(rects.size())) == 0;
}

void WindowHost::afterNextFrame(std::function<void()> work) {
    if (work) afterNextFrame_.push_back(std::move(work));
}

void WindowHost::framePresented() {
    ++presented_;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    lastFrameTime_ = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    // Not inside the frame: the work may take a while, or draw.
    for (auto& work : afterNextFrame_) platform::dispatchAsyncMain(std::move(work));
    afterNextFrame_.clear();
}

bool WindowHost::pushMouseEvent(MouseAction action, int x, int y) {
    if (headless_ || !sdl_ || !sdl_->window) return false;
    SDL_Event event;
    SDL_zero(event);
    const Uint32 windowID = SDL_GetWindowID(sdl_->window);
    if (action == MouseAction::Drag) {
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowID;
        event.motion.state = SDL_BUTTON_LMASK;
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.type = action == MouseAction::Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = windowID;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = action == MouseAction::Press ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    return SDL_PushEvent(&event) == 1;
}

bool WindowHost::pushWheelEvent(int x, int y, float stepsX, float stepsY) {
    if (headless_ || !sdl_ || !sdl_->window) return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = SDL_GetWindowID(sdl_->window);
    event.wheel.x = int(stepsX);
    event.wheel.y = int(stepsY);
    event.wheel.preciseX = stepsX;
    event.wheel.preciseY = stepsY;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouseX = x;
    event.wheel.mouseY = y;
    return SDL_PushEvent(&event) == 1;
}

bool WindowHost::pushTextInput(const std::string& text) {
    if (headless_ || !sdl_ || !sdl_->window) return false;
    SDL_Event event;
    SDL_zero(event);
    // One event holds up to 31 bytes; longer text would have to be split at
    // a character's edge, which no caller needs.
    if (text.empty() || text.size() >= sizeof event.text.text) return false;
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(sdl_->window);
    text.copy(event.text.text, text.size());
    return SDL_PushEvent(&event) == 1;
}

bool WindowHost::pushFocusEvent(bool gained) {
    return pushWindowEvent(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

bool WindowHost::pushWindowEvent(uint8_t windowEvent) {
    if (headless_ || !sdl_ || !sdl_->window) return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(sdl_->window);
    event.window.event = windowEvent;
    return SDL_PushEvent(&event) == 1;
}

bool WindowHost::pushWindowChange(WindowChange change) {
    switch (change) {
    case WindowChange::Minimized: return pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    case WindowChange::Restored: return pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    case WindowChange::Hidden: return pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    case WindowChange::Shown: return pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    }
    return false;
}

void WindowHost::tick() {
    pumpEvents();
    presentFrame();
}

}  // namespace platform::ui::sdl
