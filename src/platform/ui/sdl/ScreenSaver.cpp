/*
 * Passes the flag to SDL; a call made before video starts is dropped, not remembered for later.
 */
#include "platform/ui/sdl/ScreenSaver.h"

#include <SDL.h>

namespace platform::ui::sdl {

void setScreenSaverEnabled(bool enabled) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (enabled) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
}

}  // namespace platform::ui::sdl
