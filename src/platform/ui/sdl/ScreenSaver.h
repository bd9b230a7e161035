// The display's screen saver, for the application's idle timer. Main thread only.
#pragma once

namespace platform::ui::sdl {

// Keeps the screen saver off while `enabled` is false. Nothing happens before
// SDL's video is up (headless, or no window yet).
void setScreenSaverEnabled(bool enabled);

}  // namespace platform::ui::sdl
