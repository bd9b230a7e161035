// The SDL window's keyboard events in the kit's terms: typed text
// (SDL_TEXTINPUT) goes to keyboard::sendText, and the editing keys (Return,
// Backspace, Delete, the arrows, Home, End, Tab, Escape) to keyboard::sendKey.
// The window host hands every event to handleKeyboardEvent; it answers whether
// the event was a keyboard event that reached a text input.
//
// Main thread only.
#pragma once

namespace platform::ui::sdl {

// sdlEvent: an SDL_Event.
bool handleKeyboardEvent(const void* sdlEvent);

}  // namespace platform::ui::sdl
