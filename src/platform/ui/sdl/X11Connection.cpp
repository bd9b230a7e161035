// Compiled alone (it includes Xlib, whose macros clash with other headers).
#include "platform/ui/sdl/X11Connection.h"

#include <pthread.h>
#include <setjmp.h>

#include <atomic>

#include "platform/base/Log.h"
#include "platform/base/SharedLibrary.h"

#include <X11/Xlib.h>
#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::ui::sdl {

namespace {

// Xlib is SDL's, loaded by its X11 driver: its functions are looked up there
// rather than linked, so that the app loads nothing more for them.
platform::SharedLibrary& xlib() {
    static auto* library = new platform::SharedLibrary("libX11.so.6");
    return *library;
}

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using GetWindowAttributes = Status (*)(Display*, Window, XWindowAttributes*);
using Sync = int (*)(Display*, Bool);

// Written by Xlib's handlers, which run inside X calls on the main thread.
std::atomic<bool> windowLost{false};
std::atomic<bool> windowDoubted{false};
std::atomic<bool> connectionLost{false};
// The same, kept once taken: the connection does not come back.
std::atomic<bool> connectionGone{false};
Display* watchedDisplay = nullptr;
Window watchedWindow = 0;
XErrorHandler previousErrorHandler = nullptr;
// Xlib's own, while ours is set.
XIOErrorHandler previousIOErrorHandler = nullptr;
bool ioErrorHandlerIsOurs = false;
// While a window opens (no display watched yet).
void (*lossWhileOpening)() = nullptr;
// While the video system ends (runUnlessLost), on its thread: where a loss
// leaves to.
sigjmp_buf lossEscape;
// Read by the handler on whichever thread Xlib calls it: the thread is
// written before the flag is set, and read only once the flag is seen.
std::atomic<bool> lossEscapeSet{false};
pthread_t lossEscapeThread;

int onError(Display*, XErrorEvent* event) {
    // What a window destroyed from outside answers to the calls about it
    // (drawing into it, asking about it).
    if (event->resourceid == watchedWindow) {
        windowLost = true;
    } else if (event->error_code == BadWindow || event->error_code == BadDrawable) {
        // About another window (another client's, gone meanwhile): whether
        // ours still stands is asked outside the handler.
        windowDoubted = true;
    } else {
        platform::logf("X error %d (request %d.%d) passed over", int(event->error_code), int(event->request_code),
                       int(event->minor_code));
    }
    return 0;
}

// Called once Xlib has found the connection broken (Xlib's own prints a line
// and exits), then the exit handler; returning from both (instead of
// exiting) leaves the display marked broken, and later calls do nothing.
int onConnectionBroken(Display*) {
    // Inside the opening no quit can follow: the opening ends the process.
    if (!watchedDisplay && lossWhileOpening) lossWhileOpening();
    connectionLost = true;
    connectionGone = true;
    // Xlib has let go of the display's lock before calling; the frames
    // between are C (Xlib's, SDL's) and the work's, which owns nothing.
    if (lossEscapeSet.load(std::memory_order_acquire) && pthread_equal(pthread_self(), lossEscapeThread)) {
        lossEscapeSet.store(false, std::memory_order_relaxed);
        siglongjmp(lossEscape, 1);
    }
    return 0;
}
void onConnectionLost(Display*, void*) {
    connectionLost = true;
    connectionGone = true;
}

bool takeIOErrorHandler() {
    if (ioErrorHandlerIsOurs) return true;
    auto setIOErrorHandler = xlib().function<SetIOErrorHandler>("XSetIOErrorHandler");
    if (!setIOErrorHandler) return false;
    previousIOErrorHandler = setIOErrorHandler(&onConnectionBroken);
    ioErrorHandlerIsOurs = true;
    return true;
}

void giveBackIOErrorHandler() {
    if (!ioErrorHandlerIsOurs) return;
    if (auto setIOErrorHandler = xlib().function<SetIOErrorHandler>("XSetIOErrorHandler"))
        setIOErrorHandler(previousIOErrorHandler);
    previousIOErrorHandler = nullptr;
    ioErrorHandlerIsOurs = false;
}

}  // namespace

void X11Connection::catchLossWhileOpening(void (*lost)()) {
    if (takeIOErrorHandler()) lossWhileOpening = lost;
}

void X11Connection::stopCatchingLossWhileOpening() {
    lossWhileOpening = nullptr;
    if (!watchedDisplay) giveBackIOErrorHandler();
}

std::unique_ptr<X11Connection> X11Connection::watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return nullptr;
    auto setErrorHandler = xlib().function<SetErrorHandler>("XSetErrorHandler");
    auto setExitHandler = xlib().function<SetIOErrorExitHandler>("XSetIOErrorExitHandler");
    if (!setErrorHandler || !setExitHandler || watchedDisplay || !takeIOErrorHandler()) return nullptr;
    lossWhileOpening = nullptr;
    windowLost = false;
    windowDoubted = false;
    connectionLost = false;
    connectionGone = false;
    watchedDisplay = info.info.x11.display;
    watchedWindow = info.info.x11.window;
    previousErrorHandler = setErrorHandler(&onError);
    setExitHandler(watchedDisplay, &onConnectionLost, nullptr);
    return std::unique_ptr<X11Connection>(new X11Connection());
}

X11Connection::~X11Connection() {
    // The display (and with it the exit handler) is gone by now.
    if (auto setErrorHandler = xlib().function<SetErrorHandler>("XSetErrorHandler")) setErrorHandler(previousErrorHandler);
    giveBackIOErrorHandler();
    previousErrorHandler = nullptr;
    watchedDisplay = nullptr;
    watchedWindow = 0;
}

void X11Connection::settle() {
    // The answers to what was asked so far come now, to these handlers (the
    // video system's end may put Xlib's own back before it reads them).
    if (auto sync = xlib().function<Sync>("XSync"); sync && watchedDisplay) sync(watchedDisplay, False);
}

bool X11Connection::runUnlessLost(void (*work)(void*), void* data) {
    if (connectionGone) return false;
    if (sigsetjmp(lossEscape, 0) != 0) return false;
    lossEscapeThread = pthread_self();
    lossEscapeSet.store(true, std::memory_order_release);
    work(data);
    lossEscapeSet.store(false, std::memory_order_relaxed);
    return true;
}

bool X11Connection::connectionIsLost() const { return connectionGone; }

bool X11Connection::takeLoss(std::string* why) {
    if (connectionLost.exchange(false)) {
        windowLost = false;
        if (why) *why = "the connection to the X server was lost";
        return true;
    }
    if (windowDoubted.exchange(false) && !windowLost) {
        // A window that is gone answers BadWindow, which the handler notes.
        XWindowAttributes attributes;
        if (auto getAttributes = xlib().function<GetWindowAttributes>("XGetWindowAttributes"))
            getAttributes(watchedDisplay, watchedWindow, &attributes);
    }
    if (windowLost.exchange(false)) {
        if (why) *why = "the window was destroyed by another X client";
        return true;
    }
    return false;
}

}  // namespace platform::ui::sdl
