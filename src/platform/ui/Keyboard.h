// Keyboard input: the typed text and editing keys of the desktop keyboard go to
// the first responder when it takes text (a TextInput: text fields and text
// views). The SDL window hands its text-input and key events to
// keyboard::sendText / keyboard::sendKey (see sdl/KeyboardEvents.h); tests
// call them directly.
//
// The keyboard notifications of the phone are posted on the default centre
// when a text input becomes first responder while none had it (will show,
// then did show after kAnimationDuration) and when the last one resigns (will
// hide, did hide). The desktop keyboard takes no room on the screen: the
// frames are empty rectangles along the screen's bottom edge, so layouts that
// make room for a keyboard move nothing.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/base/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class Key { Return, Backspace, Delete, Left, Right, Up, Down, Home, End, Tab, Escape };

// A responder that takes typed text.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual bool hasText() const = 0;
    // UTF-8 text as typed (one character, or pasted text).
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // Editing keys; Return and Backspace by default reach insertText("\n") and
    // deleteBackward().
    virtual void handleKey(Key key);
};

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// User-info keys: frames (see valueForRect), duration (seconds), curve (7).
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// A rectangle in a Value: a dictionary with "x", "y", "width", "height".
Value valueForRect(const Rect& rect);
Rect rectForValue(const Value& value);

namespace keyboard {

inline constexpr double kAnimationDuration = 0.25;

// To the first responder when it is a TextInput; false when none takes it.
bool sendText(const std::string& text);
bool sendKey(Key key);
// Whether the keyboard counts as shown (a text input is first responder).
bool isVisible();

// From text inputs: they became or stopped being first responder.
void textInputDidBeginEditing();
void textInputDidEndEditing();

// Forgets the keyboard's state (tests).
void reset();

}  // namespace keyboard

}  // namespace platform::ui
