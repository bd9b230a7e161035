/*
 * Sorts one SDL event by its type: text passes on as SDL delivers it, a key press goes through
 * keyFor first, and anything else yields false.
 */
#include "platform/ui/sdl/KeyboardEvents.h"

#include <SDL.h>

#include <optional>

#include "platform/ui/Keyboard.h"

namespace platform::ui::sdl {

namespace {

// Empty for keys not listed. A letter's press comes as SDL_KEYDOWN besides its SDL_TEXTINPUT, so
// only the latter may enter it.
std::optional<Key> keyFor(SDL_Keycode code) {
    switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_TAB: return Key::Tab;
    case SDLK_ESCAPE: return Key::Escape;
    default: return std::nullopt;
    }
}

}  // namespace

bool handleKeyboardEvent(const void* sdlEvent) {
    const auto* event = static_cast<const SDL_Event*>(sdlEvent);
    if (!event) return false;
    if (event->type == SDL_TEXTINPUT) return keyboard::sendText(event->text.text);
    if (event->type == SDL_KEYDOWN) {
        if (auto key = keyFor(event->key.keysym.sym)) return keyboard::sendKey(*key);
    }
    // Key releases, unlisted keys and a null event all count as not handled.
    return false;
}

}  // namespace platform::ui::sdl
