#include "XRequests.h"

#include "platform/base/SharedLibrary.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace appdriver {

namespace {

long counted = 0;
long holdAtRequest = 0;
void (*onReached)(long) = nullptr;

// Xlib's "after function": called after each request it queues.
int afterRequest(Display*) {
    if (++counted == holdAtRequest && onReached) onReached(counted);
    return 0;
}

}  // namespace

bool countXRequests(long holdAt, void (*reached)(long request)) {
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    // SDL's own Xlib, as the app reaches it.
    static auto* xlib = new platform::SharedLibrary("libX11.so.6");
    auto setAfterFunction = xlib->function<decltype(&XSetAfterFunction)>("XSetAfterFunction");
    if (!setAfterFunction) return false;
    counted = 0;
    holdAtRequest = holdAt;
    onReached = reached;
    setAfterFunction(info.info.x11.display, &afterRequest);
    return true;
}

long xRequestsCounted() { return counted; }

}  // namespace appdriver
