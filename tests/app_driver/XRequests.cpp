#include "XRequests.h"

#include "platform/base/SharedLibrary.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace appdriver {

namespace {

long counted = 0;
long holdAtRequest = 0;
void (*onReached)(long) = nullptr;

// The connection whose next write holds (-1: none), and what it calls.
std::atomic<int> heldWriteSocket{-1};
void (*onWrite)() = nullptr;

// Xlib's "after function": called after each request it queues.
int afterRequest(Display*) {
    if (++counted == holdAtRequest && onReached) onReached(counted);
    return 0;
}

// SDL's own Xlib, as the app reaches it.
platform::SharedLibrary& xlib() {
    static auto* library = new platform::SharedLibrary("libX11.so.6");
    return *library;
}

// The X display of the app's window; null when it has none on X.
Display* windowDisplay() {
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

}  // namespace

bool countXRequests(long holdAt, void (*reached)(long request)) {
    Display* display = windowDisplay();
    auto setAfterFunction = xlib().function<decltype(&XSetAfterFunction)>("XSetAfterFunction");
    if (!display || !setAfterFunction) return false;
    counted = 0;
    holdAtRequest = holdAt;
    onReached = reached;
    setAfterFunction(display, &afterRequest);
    return true;
}

long xRequestsCounted() { return counted; }

bool holdNextXWrite(void (*reached)()) {
    Display* display = windowDisplay();
    auto connectionNumber = xlib().function<decltype(&XConnectionNumber)>("XConnectionNumber");
    if (!display || !connectionNumber) return false;
    onWrite = reached;
    heldWriteSocket = connectionNumber(display);
    return true;
}

}  // namespace appdriver

// libxcb sends the requests with writev, looked up by the dynamic linker:
// this one (the driver exports it) comes first. Other writes pass straight on.
extern "C" ssize_t writev(int fd, const struct iovec* vector, int count) {
    int held = appdriver::heldWriteSocket.load(std::memory_order_relaxed);
    if (held >= 0 && fd == held && appdriver::heldWriteSocket.compare_exchange_strong(held, -1))
        appdriver::onWrite();
    return ssize_t(::syscall(SYS_writev, fd, vector, count));
}
